// A memory download through the Win32 port under Wine, paced as the program
// reads, at its worst: the event wait lasts 100 ms unless hasinput() says
// bytes wait (no Qt event loop here, so no watch of the port ends it), then
// the reader takes bytes until a frame ends or a read comes back empty.
// Prints the time from the request to the closing "OK" against the wire
// time of the bytes received.
//
//   tests/windows/withsims.sh SCALESIM "--records 500 --rate 0.5" -- qan-bench-winport.exe [BAUD]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/constants.h"
#include "link/winport.h"

int main(int argc, char** argv) {
    using namespace std::chrono;
    const int baud = argc > 1 ? std::atoi(argv[1]) : 9600;
    try {
        auto port = qan::makewinport("COM1", baud);
        port->open();
        std::this_thread::sleep_for(300ms);
        while (port->hasinput()) port->readbyte();
        const auto start = steady_clock::now();
        port->write(qan::Bytes(qan::readcommand.begin(), qan::readcommand.end()));
        long bytes = 0, frames = 0, waits = 0;
        int oks = 0, silent = 0;
        std::string frame;
        while (oks < 2 && silent < 50) {
            if (!port->hasinput()) {
                ++waits;
                std::this_thread::sleep_for(100ms);
            }
            // One reader call: bytes until a frame ends or a read finds nothing.
            for (;;) {
                const auto byte = port->readbyte();
                if (!byte) {
                    if (frame.empty()) {
                        ++silent;
                        break;
                    }
                    continue;
                }
                silent = 0;
                ++bytes;
                if (*byte != 0x03) {
                    frame += static_cast<char>(*byte);
                    continue;
                }
                ++frames;
                oks += frame.size() >= 2 && frame.compare(frame.size() - 2, 2, "OK") == 0;
                frame.clear();
                break;
            }
        }
        const double seconds = duration<double>(steady_clock::now() - start).count();
        const double wire = bytes * 10.0 / baud;
        std::printf("%ld bytes, %ld frames at %d baud: %.2f s, wire time %.2f s (%.0f %%), %ld waits of 100 ms%s\n",
                    bytes, frames, baud, seconds, wire, 100 * seconds / wire, waits, oks < 2 ? "; no closing OK" : "");
        port->close();
        return oks < 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
