/*
 * Builds openssl command lines and runs them through the shell to make keys and certificates as
 * files. The constructor creates the authority first, since Issue signs with its key and
 * certificate unless a self-signed one is asked for. A failing command throws and stops the
 * sequence.
 */
#include "tlstest/TestCertificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tlstest {
namespace {

// Keeps spaces in a path from splitting the argument; the path itself must not contain a single
// quote.
std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

const char kNewKey[] = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

}  // namespace

void RunOrThrow(const std::string& commandLine) {
  // The redirection is appended to the text, so in a line of several commands it would cover only
  // the last.
  const int status = std::system((commandLine + " >/dev/null 2>&1").c_str());
  if (status != 0) throw std::runtime_error("command failed: " + commandLine);
}

CTestCertificates::CTestCertificates(const std::filesystem::path& folder)
    : m_folder(folder), m_caFolder(folder / "ca-folder"), m_ca{folder / "ca.pem", folder / "ca.key"} {
  std::filesystem::create_directories(m_caFolder);
  RunOrThrow("openssl req -x509 " + std::string(kNewKey) + " -keyout " + Quote(m_ca.key) + " -out " +
             Quote(m_ca.cert) + " -days 2 -subj '/CN=Kestra Test CA'");
  // Only the certificate is copied into the folder to be hashed; the authority's key stays outside
  // it.
  std::filesystem::copy_file(m_ca.cert, m_caFolder / "ca.pem", std::filesystem::copy_options::overwrite_existing);
  RunOrThrow("openssl rehash " + Quote(m_caFolder));
}

CCertificate CTestCertificates::Issue(const std::string& name, const std::string& subjectAltNames,
                                      bool selfSigned) const {
  // File names come from the name alone, so issuing the same name again replaces the earlier pair.
  const CCertificate made{m_folder / (name + ".pem"), m_folder / (name + ".key")};
  const std::string subject = " -subj '/CN=" + name + "'";
  if (selfSigned) {
    RunOrThrow("openssl req -x509 " + std::string(kNewKey) + " -keyout " + Quote(made.key) + " -out " +
               Quote(made.cert) + " -days 2" + subject + " -addext 'subjectAltName=" + subjectAltNames + "'");
    return made;
  }
  const auto request = m_folder / (name + ".csr");
  const auto extensions = m_folder / (name + ".ext");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it below.
  std::ofstream(extensions) << "subjectAltName=" << subjectAltNames << "\n";
  RunOrThrow("openssl req -new " + std::string(kNewKey) + " -keyout " + Quote(made.key) + " -out " +
             Quote(request) + subject);
  RunOrThrow("openssl x509 -req -in " + Quote(request) + " -CA " + Quote(m_ca.cert) + " -CAkey " +
             Quote(m_ca.key) + " -CAcreateserial -out " + Quote(made.cert) + " -days 2 -extfile " +
             Quote(extensions));
  return made;
}

}  // namespace tlstest
