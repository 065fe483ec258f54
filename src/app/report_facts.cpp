/*
 * Gathers the diagnostics report's facts from the App into one plain record. Each source is copied
 * out in turn, so the parts may come from slightly different moments.
 */
#include "app/report_facts.h"

namespace kc::app {

namespace {

std::string loadStateMemberName(ble::SettingsLoadState state) {
    switch (state) {
        case ble::SettingsLoadState::Unavailable: return "Unavailable";
        case ble::SettingsLoadState::Loading: return "Loading";
        case ble::SettingsLoadState::Ready: return "Ready";
        case ble::SettingsLoadState::Failed: return "Failed";
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new state lacks a name.
    return "Unavailable";
}

}  // namespace

diagnostics::ReportFacts gatherReportFacts(App& app, std::string generatedAt, std::string webView) {
    diagnostics::ReportFacts facts;
    facts.generatedAt = std::move(generatedAt);
    facts.webView = std::move(webView);
    facts.device = app.kestrov.state();
    // One snapshot serves the whole update line, so its stage, version and progress belong
    // together. While the stage is Idle no line is set.
    firmware::UpdateState update = app.kestrov.updateState().snapshot();
    if (update.stage != firmware::UpdateStage::Idle)
        facts.update = diagnostics::UpdateLine{std::string(firmware::stageMember(update.stage)), update.version,
                                               update.done, update.size, update.error};
    // State and values likewise come from a single copy.
    ble::DeviceSettings deviceSettings = app.kestrov.settings();
    facts.deviceSettingsState = loadStateMemberName(deviceSettings.state);
    for (const auto& [key, value] : deviceSettings.values)
        facts.deviceSettingsValues.emplace_back(key, std::to_string(value));
    facts.settings = app.settingsState.get();
    facts.words = app.words;
    return facts;
}

}  // namespace kc::app
