#pragma once

namespace kez {

// Registers the field readers of the widget behaviours, so that templates
// (kez-pack) set their stored fields. Once per process; always true.
bool RegisterWidgetBehaviourFields();

}  // namespace kez
