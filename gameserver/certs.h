#pragma once
// A local certificate authority and a server certificate for loopback, for `init`.
#include <string>
#include <vector>

namespace fw::gs {

// Writes caCert/caKey (the CA) and serverCert/serverKey (a leaf for hosts, signed by the CA).
// Keys are written readable by the owner only. Returns false with a message on failure.
bool MakeLocalCertificates(const std::string& caCert, const std::string& caKey, const std::string& serverCert,
                           const std::string& serverKey, const std::vector<std::string>& hosts, std::string& error);

}  // namespace fw::gs
