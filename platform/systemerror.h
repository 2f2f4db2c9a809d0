// The system's words for an error number as the C library or, on Windows,
// Winsock reports it (libmosquitto puts WSAGetLastError() into errno there).
#pragma once

#include <string>

namespace qan {

std::string systemerror(int error);

#ifdef _WIN32
// The system's message for a GetLastError() or Winsock number, "error N" without one.
std::string windowsmessage(unsigned long error);
#endif

// The peer's address took no connection: ECONNREFUSED, or Winsock's own number.
bool connectionrefused(int error);
// The peer ended the connection: ECONNRESET, or Winsock's own number.
bool connectionreset(int error);

}  // namespace qan
