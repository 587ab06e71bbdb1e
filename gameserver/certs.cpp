/*
 * Builds a small certificate authority and the server certificates it signs, stores them as PEM
 * files, and later reissues the server certificate or measures its remaining life. First setup and
 * renewal share one path: fresh EC key, NewCert for the common fields, extensions, then the
 * signature. Renewal reads the authority back from disk and takes the host names from the
 * certificate being replaced. OpenSSL objects that outlive a single step are held in owning
 * pointers, so early returns release them.
 */
#include "certs.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace fw::gs {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// The context carries both certificates because some values are computed from them: "hash" comes
// from the subject's public key and "keyid:always" from the issuer's subject key identifier. The
// subject's key must therefore be set before this is called. For a self-signed certificate, cert
// and issuer are the same object.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not the add succeeded.
  X509_EXTENSION_free(ext);
  return ok;
}

CertPtr NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, long days) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  // X.509 versions count from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the serial fits 16 bytes in DER; a set bit would need an extra leading
  // zero byte to stay positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Validity starts an hour in the past, so a reader whose clock runs slightly behind still
  // accepts a new certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  // This points into the certificate, so the entries added below change it directly, and the name
  // must not be freed here.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fablewick server"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate names itself, as a root does. The subject must be complete
  // by now, because the name is copied.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

bool WriteCert(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = PEM_write_X509(f, cert) == 1;
  // The close comes first in the expression so that it happens even after a failed write; a failed
  // final flush also counts as failure.
  return std::fclose(f) == 0 && ok;
}

bool WriteKey(const std::string& path, EVP_PKEY* key) {
  // The mask turns the usual 0666 of a newly created file into 0600. It belongs to the whole
  // process, so the old one is put back right after the open.
  mode_t old = umask(077);
  FILE* f = std::fopen(path.c_str(), "wb");
  umask(old);
  if (!f) return false;
  bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

bool IsIpAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// A server certificate for hosts, signed by the authority.
CertPtr NewLeaf(EVP_PKEY* leafKey, X509* authority, EVP_PKEY* authorityKey, const std::vector<std::string>& hosts,
                long days) {
  std::string san;
  for (const auto& h : hosts) {
    if (!san.empty()) san += ",";
    san += (IsIpAddress(h) ? "IP:" : "DNS:") + h;
  }
  CertPtr leaf = NewCert(leafKey, hosts.empty() ? "localhost" : hosts.front().c_str(), authority, days);
  // The signature covers the extensions, so signing comes last. X509_sign returns the signature's
  // size, with 0 for failure.
  if (!leaf || !AddExtension(leaf.get(), authority, NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(leaf.get(), authority, NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !AddExtension(leaf.get(), authority, NID_ext_key_usage, "serverAuth") ||
      !AddExtension(leaf.get(), authority, NID_subject_key_identifier, "hash") ||
      !AddExtension(leaf.get(), authority, NID_authority_key_identifier, "keyid:always") ||
      (!san.empty() && !AddExtension(leaf.get(), authority, NID_subject_alt_name, san.c_str())) ||
      X509_sign(leaf.get(), authorityKey, EVP_sha256()) == 0)
    return nullptr;
  return leaf;
}

}  // namespace

bool MakeLocalCertificates(const std::string& caCert, const std::string& caKey, const std::string& serverCert,
                           const std::string& serverKey, const std::vector<std::string>& hosts, std::string& error) {
  KeyPtr authorityKey(EVP_EC_gen("P-256"));
  KeyPtr leafKey(EVP_EC_gen("P-256"));
  if (!authorityKey || !leafKey) {
    error = "cannot make keys";
    return false;
  }
  // The authority is finished before the leaf, which copies its subject name and key identifier.
  // pathlen:0 lets it sign server certificates but no further authority beneath it.
  CertPtr authority = NewCert(authorityKey.get(), "Fablewick local CA", nullptr, 3650);
  if (!authority ||
      !AddExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !AddExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) == 0) {
    error = "cannot make the CA certificate";
    return false;
  }
  CertPtr leaf = NewLeaf(leafKey.get(), authority.get(), authorityKey.get(), hosts, 825);
  if (!leaf) {
    error = "cannot make the server certificate";
    return false;
  }
  if (!WriteCert(caCert, authority.get()) || !WriteKey(caKey, authorityKey.get()) ||
      !WriteCert(serverCert, leaf.get()) || !WriteKey(serverKey, leafKey.get())) {
    error = "cannot write the certificate files";
    return false;
  }
  return true;
}

namespace {

CertPtr ReadCert(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  CertPtr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return cert;
}

KeyPtr ReadKey(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  KeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return key;
}

// The DNS names and addresses a certificate is for.
std::vector<std::string> HostsOf(X509* cert) {
  std::vector<std::string> hosts;
  // The decoded list is a separate allocation owned by this function, hence the free at the end;
  // null covers a certificate without the extension.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (!names) return hosts;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* dns = name->d.dNSName;
      // ASN.1 strings carry their own length, so the name is built from pointer and length, not up
      // to a terminator.
      hosts.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                         static_cast<std::size_t>(ASN1_STRING_length(dns)));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* ip = name->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = "";
      int length = ASN1_STRING_length(ip);
      // Four bytes are IPv4 and sixteen IPv6; with another length the text stays empty and the
      // entry is skipped.
      if (length == 4 || length == 16)
        inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(ip), text, sizeof text);
      if (*text) hosts.emplace_back(text);
    }
  }
  GENERAL_NAMES_free(names);
  return hosts;
}

}  // namespace

bool RenewServerCertificate(const std::string& caCert, const std::string& caKey, const std::string& serverCert,
                            const std::string& serverKey, long days, std::string& error) {
  CertPtr authority = ReadCert(caCert);
  KeyPtr authorityKey = ReadKey(caKey);
  if (!authority || !authorityKey) {
    error = "cannot read the CA " + caCert + " and its key " + caKey +
            " (a certificate of another issuer is renewed with that issuer)";
    return false;
  }
  CertPtr current = ReadCert(serverCert);
  // A missing or unreadable current certificate is no error here: it leaves the list empty and the
  // defaults below apply.
  std::vector<std::string> hosts = current ? HostsOf(current.get()) : std::vector<std::string>{};
  if (hosts.empty()) hosts = {"127.0.0.1", "localhost"};
  KeyPtr leafKey(EVP_EC_gen("P-256"));
  CertPtr leaf = leafKey ? NewLeaf(leafKey.get(), authority.get(), authorityKey.get(), hosts, days) : nullptr;
  if (!leaf) {
    error = "cannot make the server certificate";
    return false;
  }
  // Both written beside their files first, then renamed: the server never meets half a pair.
  const std::string certTemp = serverCert + ".new", keyTemp = serverKey + ".new";
  if (!WriteCert(certTemp, leaf.get()) || !WriteKey(keyTemp, leafKey.get())) {
    std::remove(certTemp.c_str());
    std::remove(keyTemp.c_str());
    error = "cannot write " + certTemp + " or " + keyTemp;
    return false;
  }
  if (std::rename(keyTemp.c_str(), serverKey.c_str()) != 0 || std::rename(certTemp.c_str(), serverCert.c_str()) != 0) {
    error = "cannot replace " + serverCert + " and " + serverKey;
    return false;
  }
  return true;
}

std::optional<int64_t> SecondsUntilExpiry(const std::string& certFile) {
  CertPtr cert = ReadCert(certFile);
  if (!cert) return std::nullopt;
  int days = 0, seconds = 0;
  // A null start time means now. Days and seconds share a sign, so a certificate that ended a day
  // and a half ago gives -1 and -43200, together -129600.
  if (ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert.get())) != 1) return std::nullopt;
  return int64_t{days} * 86400 + seconds;
}

}  // namespace fw::gs
