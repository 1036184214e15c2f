// Version value of the registration library: two 32-bit words.
//
//   packed word    bits 31-24 major (0-255), 23-20 minor (0-15), 19-16 update (0-15),
//                  15-14 phase (0-3), 13-0 build when the build is below 16384, else 0
//   extended word  the build when it is 16384 or more, else 0
//
// Phases 0-3 are written "d", "a", "b", "f". Text forms:
//   dotted   "<major>.<minor>.<update><phase letter><build>", e.g. "4.6.0f106"
//   compact  one digit each for major, minor and update, the phase letter, then the build,
//            e.g. "200a13081315" (major 2, minor 0, update 0, phase a, build 13081315)
// The null version (both words 0) is what an empty text gives; it stands for "no version".
// Versions order by the packed word, then by the extended word.
//
// Every operation that takes a status returns at once when the status already holds an
// error; a constructor then leaves the null version. A failed construction is the null
// version.
#pragma once

#include <stdint.h>

#include <qvbral/quarks/status/status.h>

namespace qvregitools
{

class Version
{
public:
   // Bytes of the buffer of the text form.
   static constexpr uint32_t kTextSize = 32;
   static constexpr uint32_t kMaxMajor = 255;
   static constexpr uint32_t kMaxMinor = 15;
   static constexpr uint32_t kMaxUpdate = 15;
   static constexpr uint32_t kMaxPhase = 3;
   // Builds from this value on live in the extended word.
   static constexpr uint32_t kFirstExtendedBuild = 0x4000;

   // The null version.
   constexpr Version() : _packed(0), _extended(0) {}
   // The packed word as given, extended word 0.
   explicit constexpr Version(uint32_t packed) : _packed(packed), _extended(0) {}
   // Packs the fields; a field out of range sets kStatusVersionFieldOutOfRange.
   Version(uint32_t major, uint32_t minor, uint32_t update, uint32_t phase, uint32_t build,
           nQVBRALS100::tStatus& status);
   // Parses the dotted or the compact form; null or "" give the null version without error.
   Version(const char* text, nQVBRALS100::tStatus& status);

   // The packed word; kStatusVersionDoesNotFit and 0 when the build lives in the extended word.
   uint32_t getPackedValue(nQVBRALS100::tStatus& status) const;
   // Writes the dotted form (always, also for a version read from the compact form).
   void toString(char (&buffer)[kTextSize], nQVBRALS100::tStatus& status) const;

   uint32_t getMajor() const { return _packed >> 24; }
   uint32_t getMinor() const { return (_packed >> 20) & 0xf; }
   uint32_t getUpdate() const { return (_packed >> 16) & 0xf; }
   uint32_t getPhase() const { return (_packed >> 14) & 0x3; }
   uint32_t getBuild() const { return _extended != 0 ? _extended : (_packed & 0x3fff); }
   uint32_t getExtendedWord() const { return _extended; }
   bool isNull() const { return _packed == 0 && _extended == 0; }

   // Phase letter <-> phase number by the table d, a, b, f; anything else gives
   // kStatusMalformedVersion and phase 0 or the character 0.
   static uint32_t phaseFromLetter(char letter, nQVBRALS100::tStatus& status);
   static char letterFromPhase(uint32_t phase, nQVBRALS100::tStatus& status);

   bool operator==(const Version& other) const
   {
      return _packed == other._packed && _extended == other._extended;
   }
   bool operator!=(const Version& other) const { return !(*this == other); }
   bool operator<(const Version& other) const
   {
      if (_packed != other._packed)
      {
         return _packed < other._packed;
      }
      return _extended < other._extended;
   }
   bool operator>(const Version& other) const { return other < *this; }

private:
   void pack(uint32_t major, uint32_t minor, uint32_t update, uint32_t phase, uint32_t build,
             nQVBRALS100::tStatus& status);
   void parse(const char* text, nQVBRALS100::tStatus& status);

   uint32_t _packed;
   uint32_t _extended;
};

// The one null version of the program (constant-initialised).
extern const Version nullVersion;

}  // namespace qvregitools
