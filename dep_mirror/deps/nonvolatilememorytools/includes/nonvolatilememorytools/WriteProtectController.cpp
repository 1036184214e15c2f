/*
 * Each of the three operations reads a register's soft copy, changes only the bits in the line
 * mask and hands the whole value to writeRegister, so the other lines that share the register keep
 * their direction and level.
 */
#include <nonvolatilememorytools/WriteProtectController.h>

namespace tmx9tools
{

WriteProtectController::WriteProtectController(tmx9_regmaps::tDO& doRegisterMap,
                                               uint32_t lineMask, nQVBRALS100::tStatus& status)
    : _doRegisterMap(doRegisterMap), _lineMask(lineMask)
{
   QV_RETURN_IF_FATAL(status);
   tmx9_regmaps::tDO::tDIO_Direction_Register& direction = _doRegisterMap.DIO_Direction_Register;
   direction.writeRegister(direction.getRegister() | _lineMask, status, false);
}

void WriteProtectController::enableWriteProtect(nQVBRALS100::tStatus& status)
{
   tmx9_regmaps::tDO::tStatic_Digital_Output_Register& output =
       _doRegisterMap.Static_Digital_Output_Register;
   // With a mask of 0x4 and a soft copy of 0x7, this passes 0x3.
   output.writeRegister(output.getRegister() & ~_lineMask, status, false);
}

void WriteProtectController::disableWriteProtect(nQVBRALS100::tStatus& status)
{
   tmx9_regmaps::tDO::tStatic_Digital_Output_Register& output =
       _doRegisterMap.Static_Digital_Output_Register;
   output.writeRegister(output.getRegister() | _lineMask, status, false);
}

}  // namespace tmx9tools
