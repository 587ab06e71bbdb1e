/*
 * Builds a throwaway certificate authority and a server certificate signed by it, writes both with
 * their keys as PEM files, and serves HTTPS on loopback from a background thread.
 * MakeTestCertificates has to run first, since TlsServer loads the leaf and its key from those
 * files. Handlers are registered next, then Start binds the port and launches the thread that Stop
 * later joins. Failures checked during setup abort the test program through Fail.
 */
#include "support/tls_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace fw::test {

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `addr` is zero, which lets the kernel choose a free one; getsockname then reads
  // it. Once the socket is closed the port is no longer reserved.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "tls_fixture: %s failed\n", what);
  std::abort();
}

EVP_PKEY* NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) Fail("EVP_EC_gen");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context gives OpenSSL the certificates from which it works out values such as "hash" and
  // "keyid:always". Subject and issuer must therefore have their keys and names by now.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) Fail("X509V3_EXT_conf_nid");
  // -1 appends. The certificate takes a copy, so the extension is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate owned by the caller, who adds the extensions and then signs. A
// null `issuer` makes it name itself as issuer.
X509* NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
  X509* cert = X509_new();
  if (!cert) Fail("X509_new");
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  static std::mt19937_64 rng{std::random_device{}()};
  // Random serials keep certificates from different runs apart although their issuer name is the
  // same. The shift leaves 63 bits, which fit into eight bytes as a positive number.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), rng() >> 1);
  // Starting an hour in the past tolerates clocks that differ a little; the end is seven days from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fablewick tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  (void)issuerKey;
  return cert;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Fail("fopen");
  // A non-null `cert` is written and `key` ignored; otherwise the key is written without a
  // passphrase.
  bool ok =
      cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  if (!ok) Fail("PEM_write");
}

bool IsIpAddress(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fw-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TlsFiles MakeTestCertificates(const std::string& dir, const std::vector<std::string>& hosts) {
  TlsFiles files{dir + "/ca.pem", dir + "/ca.key", dir + "/server.pem", dir + "/server.key"};

  EVP_PKEY* caKey = NewKey();
  X509* ca = NewCert(caKey, "Fablewick test CA", nullptr, nullptr);
  AddExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Has to be in place before the leaf is made: the leaf's authority key identifier is taken from
  // it.
  AddExtension(ca, ca, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the extensions. X509_sign returns the
  // signature's size, so 0 means failure.
  if (X509_sign(ca, caKey, EVP_sha256()) == 0) Fail("X509_sign CA");

  std::string san;
  for (const auto& h : hosts) {
    if (!san.empty()) san += ",";
    san += (IsIpAddress(h) ? "IP:" : "DNS:") + h;
  }
  EVP_PKEY* leafKey = NewKey();
  X509* leaf = NewCert(leafKey, hosts.empty() ? "server" : hosts.front().c_str(), ca, caKey);
  AddExtension(leaf, ca, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(leaf, ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(leaf, ca, NID_ext_key_usage, "serverAuth");
  AddExtension(leaf, ca, NID_subject_key_identifier, "hash");
  AddExtension(leaf, ca, NID_authority_key_identifier, "keyid:always");
  if (!san.empty()) AddExtension(leaf, ca, NID_subject_alt_name, san.c_str());
  if (X509_sign(leaf, caKey, EVP_sha256()) == 0) Fail("X509_sign leaf");

  WritePem(files.caCert, ca, nullptr);
  WritePem(files.caKey, nullptr, caKey);
  WritePem(files.serverCert, leaf, nullptr);
  WritePem(files.serverKey, nullptr, leafKey);

  // Each certificate holds its own reference to its key, so certificates and keys are freed
  // separately.
  X509_free(leaf);
  EVP_PKEY_free(leafKey);
  X509_free(ca);
  EVP_PKEY_free(caKey);
  return files;
}

TlsServer::TlsServer(const TlsFiles& files)
    : server_(std::make_unique<httplib::SSLServer>(files.serverCert.c_str(), files.serverKey.c_str())) {
  if (!server_->is_valid()) Fail("httplib::SSLServer");
}

TlsServer::~TlsServer() { Stop(); }

int TlsServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) Fail("bind_to_any_port");
  // The socket already listens: clients may connect before the accept loop runs.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The thread shares ownership of `ended`, so the flag stays valid after Start has returned. It
  // also ends the wait below if the accept loop finishes before it was seen running.
  thread_ = std::thread([this, ended] {
    server_->listen_after_bind();
    *ended = true;
  });
  // stop() is ignored until the accept loop runs; wait for it so Stop() never hangs.
  while (!server_->is_running() && !*ended) std::this_thread::yield();
  return port_;
}

void TlsServer::Stop() {
  // Makes Stop harmless before Start and when repeated, as when the destructor follows an explicit
  // call.
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

}  // namespace fw::test
