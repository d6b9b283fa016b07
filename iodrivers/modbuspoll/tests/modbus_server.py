#!/usr/bin/python3
"""A Modbus slave for the driver's tests (pymodbus): TCP on a loopback port or RTU on a serial
device (a socat pseudo-terminal). Unit 1 holds:
  holding registers  i = 1000 + i for i in 0..199, except 10-11 = 0x4148 0x0000 (12.5 as a float
                     with the high word first) and 100 = 0x0028 (bits 3 and 5 set);
  input registers    i = 2000 + i;
  coils              i = i % 2;   discrete inputs i = 1 - i % 2.
usage: modbus_server.py tcp PORT | rtu DEVICE BAUD
"""
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer, StartTcpServer
from pymodbus.transaction import ModbusRtuFramer

logging.basicConfig(level=logging.ERROR)


def context():
    holding = [1000 + i for i in range(200)]
    holding[10] = 0x4148
    holding[11] = 0x0000
    holding[100] = 0x0028
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [i % 2 for i in range(200)]),
        di=ModbusSequentialDataBlock(0, [1 - i % 2 for i in range(200)]),
        hr=ModbusSequentialDataBlock(0, holding),
        ir=ModbusSequentialDataBlock(0, [2000 + i for i in range(200)]),
        zero_mode=True)
    return ModbusServerContext(slaves={1: slave}, single=False)


def main():
    if sys.argv[1] == "tcp":
        StartTcpServer(context=context(), address=("127.0.0.1", int(sys.argv[2])))
    else:
        StartSerialServer(context=context(), framer=ModbusRtuFramer, port=sys.argv[2], baudrate=int(sys.argv[3]),
                          bytesize=8, parity="N", stopbits=1, timeout=0.005)


if __name__ == "__main__":
    main()
