// The program in the page: called by page.js once the settings folder is
// mounted and the music is in it. The PC gets the card the page can play
// (a Sound Blaster 16, or an UltraSound where ?ultrasnd= asks for one).
#include <emscripten.h>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>
#include "host/common/machine_settings.h"
#include "host/web/web_host.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "shell/program.h"

// clang-format off
EM_JS(int, inviteHasAudio, (), { return Module.inviteHasAudio(); });
EM_JS(char*, inviteUltraSnd, (), { return Module.inviteUltraSnd(); });
EM_JS(void, inviteEnded, (int code, const char* why), { Module.inviteEnded(code, UTF8ToString(why)); });
// clang-format on

int main() {
    static host::WebHost host;
    char* ultrasnd = inviteUltraSnd();
    std::string ultrasndValue = ultrasnd ? ultrasnd : "";
    std::free(ultrasnd);
    auto lookup = [&](const char* name) -> const char* {
        if (std::string(name) == "ULTRASND" && !ultrasndValue.empty()) return ultrasndValue.c_str();
        return nullptr;
    };
    std::vector<std::string> warnings;
    pc::MachineConfig config = host::machineForHost(inviteHasAudio() != 0, lookup, warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "invite: %s\n", w.c_str());
    int code = 0;
    std::string why;
    try {
        pc::powerOn(host, config);
        programMain();
    } catch (const pc::ProgramExit& end) {
        code = end.code;
    } catch (const pc::MachineFault& fault) {
        code = 70;
        why = std::string("machine fault: ") + fault.what();
    } catch (const std::exception& error) {
        code = 70;
        why = std::string("internal error: ") + error.what();
    }
    host.finish();
    inviteEnded(code, why.c_str());
    return code;
}
