#pragma once
// A local certificate authority and a server certificate for loopback, for `init`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fw::gs {

// Writes caCert/caKey (the CA) and serverCert/serverKey (a leaf for hosts, signed by the CA).
// Keys are written readable by the owner only. Returns false with a message on failure.
bool MakeLocalCertificates(const std::string& caCert, const std::string& caKey, const std::string& serverCert,
                           const std::string& serverKey, const std::vector<std::string>& hosts, std::string& error);

// A new key and certificate for the hosts of the current certificate (127.0.0.1 and localhost when
// it names none), valid for `days`, signed by the CA in caCert/caKey, which stays: readers that
// trust the CA take the new certificate. Both files are replaced whole. False with a message.
bool RenewServerCertificate(const std::string& caCert, const std::string& caKey, const std::string& serverCert,
                            const std::string& serverKey, long days, std::string& error);

// Seconds until the certificate in the file expires (negative once it has); nullopt when it
// cannot be read.
std::optional<int64_t> SecondsUntilExpiry(const std::string& certFile);

}  // namespace fw::gs
