// The static libmosquitto and OpenSSL as qan_qt links them for Windows, under
// Wine: the library's version, the CA file's check, and a TLS connection that
// OpenSSL starts with a ClientHello to a listener of the test's own, or refuses
// for a CA file that holds no certificate.
#include <gtest/gtest.h>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <mosquitto.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qan::test {
namespace {

// A self-signed P-256 CA, valid until 2126; no key is needed to start a handshake.
constexpr const char* cacertificate = R"(-----BEGIN CERTIFICATE-----
MIIBgzCCASmgAwIBAgIUIsnWA0BTWikzhXsC62Pgp4gHw3QwCgYIKoZIzj0EAwIw
FjEUMBIGA1UEAwwLUUFOIHRlc3QgQ0EwIBcNMjcwMTA0MjAyNjU5WhgPMjEyNjEy
MTEyMDI2NTlaMBYxFDASBgNVBAMMC1FBTiB0ZXN0IENBMFkwEwYHKoZIzj0CAQYI
KoZIzj0DAQcDQgAETfgLg0iTv8C2QY98VM7H55NAJaAqtSTYagP+vbNi7VPqiGOh
Fsk5NMULgoLxBmze/yIObYtmrxK+8DSEoPgGTaNTMFEwHQYDVR0OBBYEFKRrDaqD
0J7l8SejeygXvC1gZgvyMB8GA1UdIwQYMBaAFKRrDaqD0J7l8SejeygXvC1gZgvy
MA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIgL0UGs2YUsye1YGWL
R0AEbL61EumroPlTkQZ5hFNiCW0CIQDALkyxOWFGah0b0VKWT/rzAUQKTaiIaY9k
3kzvwNxABA==
-----END CERTIFICATE-----
)";

class Mosquitto : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mosquitto_lib_init(), MOSQ_ERR_SUCCESS);
        folder = std::filesystem::temp_directory_path() / ("qan-mosquitto-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
        client = mosquitto_new("qan-test", true, nullptr);
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override {
        mosquitto_destroy(client);
        if (listener != INVALID_SOCKET) closesocket(listener);
        mosquitto_lib_cleanup();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string file(const char* name, const std::string& text) {
        const auto path = folder / name;
        std::ofstream out(path, std::ios::binary);
        out << text;
        out.close();
        EXPECT_TRUE(out) << "cannot write " << path.string();
        return path.string();
    }

    // A listener on 127.0.0.1 whose port the system chooses; its port.
    int listen() {
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_NE(listener, INVALID_SOCKET);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
        return ntohs(address.sin_port);
    }

    // The first bytes the client sent, at most 5 s after it connected.
    std::vector<std::uint8_t> received(std::size_t count) {
        SOCKET peer = accept(listener, nullptr, nullptr);
        EXPECT_NE(peer, INVALID_SOCKET);
        DWORD timeout = 5000;
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        std::vector<std::uint8_t> bytes(count);
        std::size_t got = 0;
        while (got < count) {
            const int n = recv(peer, reinterpret_cast<char*>(bytes.data() + got), static_cast<int>(count - got), 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        closesocket(peer);
        bytes.resize(got);
        return bytes;
    }

    std::filesystem::path folder;
    mosquitto* client = nullptr;
    SOCKET listener = INVALID_SOCKET;
};

TEST_F(Mosquitto, VersionIsTheHeaders) {
    int major = 0, minor = 0, revision = 0;
    EXPECT_EQ(mosquitto_lib_version(&major, &minor, &revision), LIBMOSQUITTO_VERSION_NUMBER);
    EXPECT_EQ(major, LIBMOSQUITTO_MAJOR);
    EXPECT_EQ(minor, LIBMOSQUITTO_MINOR);
    EXPECT_EQ(revision, LIBMOSQUITTO_REVISION);
    EXPECT_EQ(major, 2);
}

TEST_F(Mosquitto, TlsSetTakesOnlyACaFileThatCanBeRead) {
    const std::string ca = file("ca.pem", cacertificate);
    struct Case {
        const char* what;
        std::string cafile;
        int result;
    };
    const Case cases[] = {
        {"the CA file", ca, MOSQ_ERR_SUCCESS},
        {"a CA file that is not there", (folder / "none.pem").string(), MOSQ_ERR_INVAL},
        {"no CA at all", "", MOSQ_ERR_INVAL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mosquitto_tls_set(client, c.cafile.empty() ? nullptr : c.cafile.c_str(), nullptr, nullptr, nullptr,
                                    nullptr),
                  c.result)
            << c.what;
    }
}

TEST_F(Mosquitto, TlsConnectionStartsWithAClientHello) {
    ASSERT_EQ(mosquitto_tls_set(client, file("ca.pem", cacertificate).c_str(), nullptr, nullptr, nullptr, nullptr),
              MOSQ_ERR_SUCCESS);
    ASSERT_EQ(mosquitto_tls_opts_set(client, 1, "tlsv1.2", nullptr), MOSQ_ERR_SUCCESS);
    const int port = listen();
    ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", port, 60), MOSQ_ERR_SUCCESS);
    // A TLS record of a handshake (22), version 3.x, whose message is a ClientHello (1).
    const std::vector<std::uint8_t> hello = received(6);
    ASSERT_EQ(hello.size(), 6u);
    EXPECT_EQ(hello[0], 22);
    EXPECT_EQ(hello[1], 3);
    EXPECT_EQ(hello[5], 1);
}

TEST_F(Mosquitto, ACaFileWithoutACertificateFailsTheConnection) {
    ASSERT_EQ(mosquitto_tls_set(client, file("notacert.pem", "not a certificate\n").c_str(), nullptr, nullptr, nullptr,
                                nullptr),
              MOSQ_ERR_SUCCESS);
    const int port = listen();
    EXPECT_EQ(mosquitto_connect(client, "127.0.0.1", port, 60), MOSQ_ERR_TLS);
}

}  // namespace
}  // namespace qan::test
