// Checks one register of a generated register map: reads it (which refreshes its soft copy)
// and reports the verifier's error code when the masked value differs from the expected one.
// A failed read leaves its own error in the status, which then wins.
//
// R is a register type of a generated map: `readRegister(tStatus&)` returns the register's
// value (the soft copy when the read failed).
//
// The instances of the board, built by its set-up tasks:
//   SimpleRegisterVerifierTemplate<isolated-access status register, kIsoAccessIdleMask,
//                                  kIsoAccessIdleValue, kIsoAccessBusyError>
//   SimpleSignatureVerifierTemplate<isolated FPGA signature register, signature,
//                                   kIsoFpgaSignatureError>
//   SimpleSignatureVerifierTemplate<non-isolated FPGA signature register, signature,
//                                   kNisoFpgaSignatureError>
//   SimpleSignatureVerifierTemplate<bridge-chip signature register, signature,
//                                   kBridgeChipSignatureError>
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <qvsdbg/qvsdbg.h>

#include <dravk_Utilities/hardwareStateChecker/HardwareStateCheckerInterface.h>
#include <dravk_Utilities/statusCodes.h>

namespace dravk
{

// The access path from the non-isolated to the isolated FPGA is idle: bit 31 of its status
// register is clear.
constexpr uint32_t kIsoAccessIdleMask = 0x80000000u;
constexpr uint32_t kIsoAccessIdleValue = 0;
constexpr int32_t kIsoAccessBusyError = kStatusHardwareFault;
// The signature registers hold the signature of the expected design.
constexpr int32_t kIsoFpgaSignatureError = kStatusIsolatedSignatureMismatch;
constexpr int32_t kNisoFpgaSignatureError = kStatusNonIsolatedSignatureMismatch;
constexpr int32_t kBridgeChipSignatureError = kStatusBridgeChipSignatureMismatch;

template <class R>
class SimpleRegisterVerifier : public HardwareStateCheckerInterface
{
public:
   SimpleRegisterVerifier(R* reg, uint32_t mask, uint32_t expected, int32_t errorCode)
       : _mask(mask), _expected(expected), _errorCode(errorCode), _register(reg)
   {
      QVSDBG_ASSERT(reg != NULL);
   }
   ~SimpleRegisterVerifier() override {}

   void checkHardwareState(nQVBRALS100::tStatus& status) override
   {
      QV_RETURN_IF_FATAL(status);
      const uint32_t value = static_cast<uint32_t>(_register->readRegister(status));
      if ((value & _mask) != _expected)
      {
         QV_SET_STATUS(status, _errorCode);
      }
   }

   uint32_t getMask() const { return _mask; }
   uint32_t getExpected() const { return _expected; }
   int32_t getErrorCode() const { return _errorCode; }

private:
   uint32_t _mask;
   uint32_t _expected;
   int32_t _errorCode;
   R* _register;
};

// A verifier whose mask, expected value and error code are fixed by the type.
template <class R, uint32_t kMask, uint32_t kExpected, int32_t kErrorCode>
class SimpleRegisterVerifierTemplate : public SimpleRegisterVerifier<R>
{
public:
   explicit SimpleRegisterVerifierTemplate(R* reg)
       : SimpleRegisterVerifier<R>(reg, kMask, kExpected, kErrorCode)
   {
   }
};

// A verifier of a whole 32-bit signature register.
template <class R, uint32_t kSignature, int32_t kErrorCode>
class SimpleSignatureVerifierTemplate : public SimpleRegisterVerifier<R>
{
public:
   explicit SimpleSignatureVerifierTemplate(R* reg)
       : SimpleRegisterVerifier<R>(reg, 0xFFFFFFFFu, kSignature, kErrorCode)
   {
   }
};

}  // namespace dravk
