// What the scale link sends and expects, written out as the scale sees it,
// so that a wrong value in the program cannot pass its own test.
#pragma once

#include <string>

#include "core/port.h"

namespace qan::test {

const Bytes readbytes = {0xA5, 0x5A, 0xC7, 0x00, 0x00, 0x38, 0x03};
const Bytes deletebytes = {0xA5, 0x5A, 0xC8, 0x00, 0x00, 0x37, 0x03};

// A 27-character live frame; by default 12.34 from scale 00, ready, no tare.
struct Live {
    std::string weight = "001234";
    char decimals = '2';
    char tare = ' ';
    char ready = '1';
    std::string scale = "00";
    std::string tara = "000000";

    std::string text() const {
        return std::string("S") + decimals + weight + tare + " " + ready + "xx" + scale + "xxxxxx" + tara;
    }
};

}  // namespace qan::test
