#include "CodePages.h"

#include <windows.h>

// The system describes a code page by how many bytes a character may take
// and the ranges of its lead bytes: enough for one whose characters are a lead
// byte and one byte more. UTF-8, and the sets whose characters run longer
// (EUC-JP, GB18030, and those learnt of the system this run), are read by
// their own rules.
mbcs::CodePage CodePageOf(unsigned id) {
  const mbcs::CodePage known = mbcs::KnownCodePage(id);
  if (!known.IsDescribedByLeadBytes()) return known;
  CPINFO info{};
  if (!GetCPInfo(id, &info) || info.MaxCharSize < 2) return mbcs::CodePage::SingleByte(id);
  std::array<bool, 256> lead{};
  // Pairs of first and last byte, ended by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (unsigned byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1]; ++byte) lead[byte] = true;
  }
  return mbcs::CodePage::DoubleByte(id, lead);
}

const mbcs::CodePage& SystemCodePage() {
  static const mbcs::CodePage system = CodePageOf(GetACP());
  return system;
}
