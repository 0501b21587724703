#pragma once
// A release statement signed with the committed test keys, for the tests
// that read or check one (on both targets, with the system's own provider).
#include <string>

namespace norra::testing {

// A statement as the publisher writes it: a Chinese file name (库文件.lib in
// GBK, escaped), a name with a space and a "+", and the updater's package.
inline const std::string kStatement =
    "norra-release-statement 1\n"
    "serial 1765603920\n"
    "signed 2026-12-13T05:32:00Z\n"
    "expires 2027-01-12T05:32:00Z\n"
    "updater 1.52 update/Norra-updater-1.52.zip\n"
    "file file/lib/5.1/%BF%E2%CE%C4%BC%FE.lib 1048576 26e2437d8c01f4bceded84f9309ac88f "
    "e76e4c02227083fd12207b7bc85287bb9e02a618fed3bd8eab1bc2daeda2fb53\n"
    "file file/lib/5.1/kodo.exe 3 900150983cd24fb0d6963f7d28e17f72 "
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
    "file file/lib/5.1/open%20code/a%2Bb.txt 0 d41d8cd98f00b204e9800998ecf8427e "
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
    "file update/Norra-updater-1.52.zip 1000000 7707d6ae4e027c70eea2a935c2296f21 "
    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0\n";

// Signature files of kStatement, made with OpenSSL on the command line from
// tests/keys/*.key (openssl dgst -sha256 -sign KEY, the DER signature's r
// and s written as 32 bytes each).
inline const std::string kSignatureByRelease =
    "ecdsa-p256-sha256 "
    "b704526a0ac1a2012a305a9cf86c2b5415e90f7f2bb3ad83cf9c101ceca16675"
    "5ad62551c8833f0e4122590973a090ef64925e6569dbd45a9a17826e821bd9c9\n";
inline const std::string kSignatureByOther =
    "ecdsa-p256-sha256 "
    "aa385b5620962fd104248d8f928f66073d4af756406e58519000fb7bd6c30d0d"
    "057fe8ef68e42f9d3bcddc6ee8467b2d661375caa639b650af3029fb2ad124a2\n";

}  // namespace norra::testing
