// What a hostile page or process on this PC does to keep others from the
// endpoint, run on its own thread while the legitimate requests are timed.
#pragma once

#include <cstdint>

#include "bench/endpoint/socket.h"

namespace qan::bench {

enum class Attack {
    // A page's <link rel=preconnect> to rN.localhost: 40 connections every
    // 1.5 s that send nothing.
    preconnects,
    // A process holding 16 heads that never end, each renewed once the
    // endpoint has closed it.
    slowheads,
    // Eight WebSocket clients that never read nor answer, as a page in eight
    // frozen tabs: each opened again a second after the endpoint closed it.
    silentlive,
};

const char* attackname(Attack attack);

// Until `until`; every connection it made is closed when it returns.
void runattack(Attack attack, std::uint16_t port, Nanos until);

}  // namespace qan::bench
