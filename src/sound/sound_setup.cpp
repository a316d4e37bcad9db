// The first-run setup and the start of the kit from the settings file.
#include "machine/timer_service.h"
#include "platform/runtime.h"
#include "sound/kit_devices.h"
#include "sound/kit_settings.h"
#include "sound/setup_dialog.h"
#include "sound/sound.h"

namespace {
// The file test's result and answer.
uint16_t settingsTestResult = 0;
uint16_t settingsPresent = 0;
} // namespace

void soundSetup() {
    settingsTestResult = uint16_t(kitFileExists(settingsFileName, settingsPresent));
    if (settingsPresent == 0) {
        kitResetSettings();
        if (kitRunSetupDialog() == 1) {
            kitSaveSettings(settingsFileName);
            rt::writeLine("Configuration written to MIDAS.CFG");
        } else {
            rt::writeLine("Error. Could not save MIDAS.CFG");
            if (timerServiceRunning()) timerStop();
            rt::halt(0);
        }
    }
    // Always from the file as read back, never from what the dialog left.
    kitResetSettings();
    kitLoadSettings(settingsFileName);
    kitStart();
}
