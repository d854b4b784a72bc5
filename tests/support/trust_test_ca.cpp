// Makes the test CA of the fake web server's TLS side a trusted root of the
// test prefix's current user, in place of any earlier test CA:
//   ox_trust_test_ca <ca.der as a Windows path>
// A program reads the trusted roots when it starts, so this runs before the
// test programs, not inside them.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ox_trust_test_ca <ca.der>\n");
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "ox_trust_test_ca: cannot open %ls\n", argv[1]);
    return 1;
  }
  std::vector<BYTE> der(65536);
  DWORD size = 0;
  const BOOL read = ReadFile(file, der.data(), DWORD(der.size()), &size, nullptr);
  CloseHandle(file);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!read || !size || !store) {
    std::fprintf(stderr, "ox_trust_test_ca: no certificate or no store\n");
    return 1;
  }
  // Earlier runs' CAs go: their keys were thrown away with their servers.
  for (;;) {
    PCCERT_CONTEXT old = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W,
                                                    L"Ostrel test CA", nullptr);
    if (!old) break;
    CertDeleteCertificateFromStore(old);  // frees the context
  }
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "ox_trust_test_ca: not added (%lu)\n", GetLastError());
    return 1;
  }
  return 0;
}
