#!/usr/bin/python3
"""The benchmark's Modbus slave (pymodbus): unit 1 with REGISTERS (1000) holding registers whose
values are new at each read. usage: bench_server.py tcp PORT [REGISTERS] | rtu DEVICE BAUD [REGISTERS]"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer, StartTcpServer
from pymodbus.transaction import ModbusRtuFramer

logging.basicConfig(level=logging.ERROR)


class Changing(ModbusSequentialDataBlock):
    def getValues(self, address, count=1):
        values = super().getValues(address, count)
        super().setValues(address, [(v + 1) % 65536 for v in values])
        return values


def main():
    rest = sys.argv[3:] if sys.argv[1] == "tcp" else sys.argv[4:]
    registers = int(rest[0]) if rest else 1000
    slave = ModbusSlaveContext(hr=Changing(0, [i % 65536 for i in range(registers)]), zero_mode=True)
    context = ModbusServerContext(slaves={1: slave}, single=False)
    if sys.argv[1] == "tcp":
        StartTcpServer(context=context, address=("127.0.0.1", int(sys.argv[2])))
    else:
        StartSerialServer(context=context, framer=ModbusRtuFramer, port=sys.argv[2], baudrate=int(sys.argv[3]),
                          bytesize=8, parity="N", stopbits=1, timeout=0.002)


if __name__ == "__main__":
    main()
