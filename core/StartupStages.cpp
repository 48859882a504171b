#include "core/StartupStages.h"

namespace kez {

void ReportStage(int stageId, std::string_view desc, bool verbose) {
    // Hands over to KEZUtils::LogGameLoginEvent(desc, stageId, verbose) (the
    // first-start check, the device summary and the host call) once the
    // utility API has it; until then a stage report has no effect.
    (void)stageId;
    (void)desc;
    (void)verbose;
}

}  // namespace kez
