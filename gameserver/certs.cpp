/*
 * Makes a private certificate authority and a server certificate signed by it, and writes both
 * with their keys as PEM files. MakeLocalCertificates drives the steps: two P-256 keys, bare
 * certificates from NewCert, extensions through AddExtension, then the signature, then the files.
 * A certificate needs its extensions before X509_sign, because the signature covers them. Keys and
 * certificates sit in unique_ptr wrappers, so an early return frees them.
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

// value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE,pathlen:0". The context
// names both certificates because some values are computed from them: "hash" from the public key
// of cert, "keyid" from the key identifier of issuer, so those must be in place before the call.
// X509_add_ext stores a copy, hence the free on success too.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

CertPtr NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, long days) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  // Versions count from zero: 2 means X.509 v3, the version that may carry extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the 16 bytes encode as a positive ASN.1 integer without an extra
  // leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from an hour ago, so a client whose clock runs a little behind does not refuse a new
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fablewick server"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // Without an issuer the certificate names itself, which is how the CA is made.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

bool WriteCert(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = PEM_write_X509(f, cert) == 1;
  // fclose comes first in the expression so that the file is closed even after a failed write; its
  // result also catches errors of the buffered data.
  return std::fclose(f) == 0 && ok;
}

bool WriteKey(const std::string& path, EVP_PKEY* key) {
  // A file created under mask 077 gets mode 0600. The mask belongs to the whole process, so the
  // old one is put back right after the open.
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

}  // namespace

bool MakeLocalCertificates(const std::string& caCert, const std::string& caKey, const std::string& serverCert,
                           const std::string& serverKey, const std::vector<std::string>& hosts, std::string& error) {
  KeyPtr authorityKey(EVP_EC_gen("P-256"));
  KeyPtr leafKey(EVP_EC_gen("P-256"));
  if (!authorityKey || !leafKey) {
    error = "cannot make keys";
    return false;
  }
  CertPtr authority = NewCert(authorityKey.get(), "Fablewick local CA", nullptr, 3650);
  // pathlen:0 lets this CA sign server certificates but no further CA. Its key identifier must
  // exist before the leaf is built, as the leaf's authority identifier is read from it.
  if (!authority ||
      !AddExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !AddExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) == 0) {
    error = "cannot make the CA certificate";
    return false;
  }
  std::string san;
  for (const auto& h : hosts) {
    if (!san.empty()) san += ",";
    san += (IsIpAddress(h) ? "IP:" : "DNS:") + h;
  }
  CertPtr leaf = NewCert(leafKey.get(), hosts.empty() ? "localhost" : hosts.front().c_str(), authority.get(), 825);
  if (!leaf || !AddExtension(leaf.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(leaf.get(), authority.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !AddExtension(leaf.get(), authority.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(leaf.get(), authority.get(), NID_subject_key_identifier, "hash") ||
      !AddExtension(leaf.get(), authority.get(), NID_authority_key_identifier, "keyid:always") ||
      (!san.empty() && !AddExtension(leaf.get(), authority.get(), NID_subject_alt_name, san.c_str())) ||
      X509_sign(leaf.get(), authorityKey.get(), EVP_sha256()) == 0) {
    error = "cannot make the server certificate";
    return false;
  }
  // Both certificates are finished in memory before the first file is opened, so a failure in
  // making them touches nothing on disk.
  if (!WriteCert(caCert, authority.get()) || !WriteKey(caKey, authorityKey.get()) ||
      !WriteCert(serverCert, leaf.get()) || !WriteKey(serverKey, leafKey.get())) {
    error = "cannot write the certificate files";
    return false;
  }
  return true;
}

}  // namespace fw::gs
