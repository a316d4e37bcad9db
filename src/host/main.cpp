// The program on the real machine: the host comes up, the virtual PC is
// powered on, the program runs until it ends itself, the host goes down.
#include <cstdio>
#include <cstdlib>
#include "host/real_host.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "shell/program.h"

int main(int argc, char**) {
    if (argc > 1) std::fprintf(stderr, "invite: takes no arguments; ignoring them\n");
    host::RealHost host;
    host.start();
    // Sound cards where the host can be heard; none where it cannot.
    pc::MachineConfig config = host.hasAudioOutput()
                                   ? pc::MachineConfig::withHostCards(std::getenv("BLASTER"), std::getenv("ULTRASND"))
                                   : pc::MachineConfig{};
    pc::powerOn(host, config);
    int code = 0;
    try {
        programMain();
    } catch (const pc::ProgramExit& end) {
        code = end.code;
    } catch (const pc::MachineFault& fault) {
        host.finish();
        std::fprintf(stderr, "invite: machine fault: %s\n", fault.what());
        return 70;
    }
    host.finish();
    return code;
}
