/*
 * Builds a throwaway self-signed certificate and its private key with OpenSSL, then carries both
 * into Qt's types as PEM text through memory buffers. The certificate is its own issuer and
 * authority, so a client can accept it once it is on that client's CA list. The last function adds
 * it to a copy of the default configuration and leaves the default itself alone.
 */
#include "tests/support/fakecloud/test_certificate.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace velodia::testing {

namespace {

QByteArray readBio(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // Copies the bytes, because `data` points into the BIO's own buffer and is gone once that is
  // freed.
  return QByteArray(data, int(size));
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  // X509_add_ext stores a duplicate, so `ext` still has to be freed here; -1 appends it after the
  // others.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

TestCertificate makeTestCertificate() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) throw std::runtime_error("key generation");
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // Signing comes last because the signature covers every field and extension set above.
  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) throw std::runtime_error("certificate signing");

  std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new(BIO_s_mem()), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(certBio.get(), cert.get());
  PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return {QSslCertificate(readBio(certBio.get()), QSsl::Pem),
          QSslKey(readBio(keyBio.get()), QSsl::Ec, QSsl::Pem)};
}

QSslConfiguration trustingConfiguration(const QSslCertificate& certificate) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificate(certificate);
  return config;
}

}  // namespace velodia::testing
