#pragma once

#include <string>

#include "platform/scene/Behaviour.h"

namespace kez {

// The link text carried by a clickable rich-text widget.
class RichTextLink : public engine::Behaviour {
public:
    ENGINE_COMPONENT(RichTextLink)
    RichTextLink() = default;
    RichTextLink(const RichTextLink&) = default;

    std::string linkText;
};

}  // namespace kez
