// Certificates for the TLS tests, made by openssl in a folder of the test's own: a certificate
// authority (EC P-256 keys, valid for two days), certificates it signs, self-signed ones, and
// the CA folder in OpenSSL's hashed form (openssl rehash) for KESTRA_CERT_DIR.
//
//   tlstest::CTestCertificates certs(folder);
//   const auto server = certs.Issue("server", "IP:127.0.0.1");
//   setenv("KESTRA_CERT_DIR", certs.CaFolder().c_str(), 1);
#pragma once

#include <filesystem>
#include <string>

namespace tlstest {

struct CCertificate {
  std::filesystem::path cert;  // PEM
  std::filesystem::path key;   // PEM, unencrypted
};

class CTestCertificates {
 public:
  // Makes the authority and its hashed folder; throws std::runtime_error when openssl fails.
  explicit CTestCertificates(const std::filesystem::path& folder);

  // A certificate with the common name `name` and the subjectAltName entries given
  // ("IP:127.0.0.1,DNS:localhost"), signed by the authority or, with selfSigned, by itself.
  CCertificate Issue(const std::string& name, const std::string& subjectAltNames, bool selfSigned = false) const;

  const std::filesystem::path& CaFolder() const { return m_caFolder; }
  const CCertificate& Authority() const { return m_ca; }

 private:
  std::filesystem::path m_folder;
  std::filesystem::path m_caFolder;
  CCertificate m_ca;
};

// Runs a shell command line; throws std::runtime_error with the line when it fails.
void RunOrThrow(const std::string& commandLine);

}  // namespace tlstest
