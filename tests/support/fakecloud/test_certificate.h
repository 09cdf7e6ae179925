#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace velodia::testing {

// A self-signed certificate for 127.0.0.1 and localhost, made for this run
// (P-256 key, valid from an hour ago for a day).
struct TestCertificate {
  QSslCertificate certificate;
  QSslKey key;
};

TestCertificate makeTestCertificate();

// The client's TLS setup that trusts `certificate` besides the system's roots.
QSslConfiguration trustingConfiguration(const QSslCertificate& certificate);

}  // namespace velodia::testing
