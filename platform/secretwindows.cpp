// The Credential Manager: a generic credential of this user's, kept on this
// machine only (not roamed with the profile). The blob holds the UTF-8 bytes.
#include <windows.h>
#include <wincred.h>

#include <stdexcept>
#include <string>

#include "platform/secret.h"

namespace qan {

namespace {

std::string systemmessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(error);
    if (length > 0 && text) {
        std::wstring wide(text, length);
        while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
        if (size > 0) {
            std::string utf8(static_cast<std::size_t>(size), '\0');
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                                nullptr);
            message = utf8 + " (" + message + ")";
        }
    }
    LocalFree(text);
    return message;
}

std::wstring targetname(const std::string& name) {
    const std::string target = "QAN-Setup-Tool/" + name;
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, target.data(), static_cast<int>(target.size()), nullptr, 0);
    if (size <= 0) throw std::invalid_argument("the secret's name '" + name + "' is not UTF-8");
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, target.data(), static_cast<int>(target.size()), wide.data(),
                        size);
    return wide;
}

}  // namespace

std::optional<std::string> readsecret(const std::string& name, std::string& problem, const std::string&) {
    problem.clear();
    std::wstring target;
    try {
        target = targetname(name);
    } catch (const std::exception& error) {
        problem = error.what();
        return std::nullopt;
    }
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        const DWORD error = GetLastError();
        if (error != ERROR_NOT_FOUND) problem = "the Credential Manager failed: " + systemmessage(error);
        return std::nullopt;
    }
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    CredFree(credential);
    if (secret.empty()) return std::nullopt;
    return secret;
}

void writesecret(const std::string& name, const std::string& value, const std::string&) {
    std::wstring target = targetname(name);
    if (value.empty()) {
        if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return;
        const DWORD error = GetLastError();
        if (error != ERROR_NOT_FOUND)
            throw std::runtime_error("the Credential Manager cannot remove the password: " + systemmessage(error));
        return;
    }
    if (value.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE)
        throw std::invalid_argument("the Credential Manager holds at most " +
                                    std::to_string(CRED_MAX_CREDENTIAL_BLOB_SIZE) + " bytes of a password");
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(value.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(value.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) {
        const DWORD error = GetLastError();
        throw std::runtime_error("the Credential Manager cannot store the password: " + systemmessage(error));
    }
}

}  // namespace qan
