#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A test engineer's PyVISA session against the simulated meter, with PyVISA's default settings:
list, open, query the identity, write and read, clear, close. Run it with -W error, so that any
warning PyVISA raises fails it too.

Usage: pyvisa_session.py BACKEND RESOURCE
  BACKEND   the path of a VISA library (PyVISA's own backend), or "@py" (pyvisa-py)
  RESOURCE  the name the backend lists the meter under
"""
import sys

import pyvisa
from pyvisa import constants
from pyvisa.errors import VisaIOError

IDENTITY = "KELVARA,KDM-6500,KV23A17,01.10.02.05\n"
MESSAGE_AVAILABLE = 0x10  # MAV in the IEEE 488.2 status byte


def check(what, got, expected):
    if got != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {got!r}")


def expect_status(what, status, action):
    try:
        action()
    except VisaIOError as error:
        check(what, error.error_code, status)
        return
    raise AssertionError(f"{what}: expected {status!r}, but it succeeded")


class UsbtmcRequests:
    """The USBTMC class requests a host stack sends for a device clear and the status byte,
    sent with pyusb on the device pyvisa-py opened. pyvisa-py releases before 0.6 offer neither
    clear() nor read_stb() for USB instruments; newer ones send these same requests."""

    def __init__(self, inst):
        import usb.util  # pylint: disable=import-outside-toplevel

        self.util = usb.util
        tmc = inst.visalib.sessions[inst.session].interface
        self.device = tmc.usb_dev
        self.interface = tmc.usb_intf.bInterfaceNumber
        self.bulk_out = tmc.usb_send_ep.bEndpointAddress
        self.to_interface = usb.util.build_request_type(
            usb.util.CTRL_IN, usb.util.CTRL_TYPE_CLASS, usb.util.CTRL_RECIPIENT_INTERFACE
        )

    def clear(self):
        check("INITIATE_CLEAR", bytes(self._request(5, 0, 1)), b"\x01")
        for _ in range(100):
            status = bytes(self._request(6, 0, 2))  # CHECK_CLEAR_STATUS
            if status[0] != 0x02:  # not PENDING
                break
        check("CHECK_CLEAR_STATUS", status, b"\x01\x00")
        self.device.clear_halt(self.bulk_out)

    def read_stb(self):
        reply = bytes(self._request(128, 2, 3))  # READ_STATUS_BYTE, bTag 2
        check("READ_STATUS_BYTE status and bTag", reply[:2], b"\x01\x02")
        return reply[2]

    def _request(self, request, value, length):
        return self.device.ctrl_transfer(self.to_interface, request, value, self.interface, length)


def clear_and_status(inst, pyvisa_py):
    """clear() and read_stb() through the backend, or through the requests above when an old
    pyvisa-py says it does not support them."""
    try:
        inst.read_stb()
        return inst.clear, inst.read_stb
    except VisaIOError as error:
        if not pyvisa_py or error.error_code != constants.StatusCode.error_nonsupported_operation:
            raise
    requests = UsbtmcRequests(inst)
    return requests.clear, requests.read_stb


def check_library_extras(rm, inst, resource):
    """What the VISA library answers beyond the exchange: attributes, events, locks, buffers."""
    check("interface type", inst.interface_type, constants.InterfaceType.usb)
    check("resource class", inst.resource_class, "INSTR")
    check("resource name", inst.resource_name, resource)
    check("manufacturer ID", inst.manufacturer_id, 0x3A5C)
    check("model code", inst.model_code, 0x7730)
    check("manufacturer name", inst.manufacturer_name, "KELVARA")
    check("model name", inst.model_name, "KDM-6500")
    check("serial number", inst.serial_number, "KV23A17")
    check("send END", inst.send_end, True)
    inst.timeout = 5000
    check("timeout", inst.timeout, 5000)
    info = rm.resource_info(resource)
    check("parsed interface", (info.interface_type, info.resource_class), (constants.InterfaceType.usb, "INSTR"))

    service = constants.EventType.service_request
    inst.enable_event(service, constants.EventMechanism.queue)
    waited = inst.wait_on_event(service, 1000, capture_timeout=True)
    check("wait for a service request that never comes", waited.timed_out, True)
    inst.discard_events(service, constants.EventMechanism.queue)
    inst.disable_event(service, constants.EventMechanism.queue)
    expect_status(
        "handler mechanism without a handler",
        constants.StatusCode.error_handler_not_installed,
        lambda: inst.enable_event(service, constants.EventMechanism.handler),
    )

    inst.lock_excl()
    inst.unlock()
    inst.control_ren(constants.RENLineOperation.asrt_address)
    inst.control_ren(constants.RENLineOperation.address_gtl)
    inst.flush(constants.BufferOperation.discard_receive_buffer)
    rm.visalib.set_buffer(inst.session, constants.BufferType.io_in, 4096)

    inst.write("*IDN")  # not a command the meter knows: no reply, the read times out
    expect_status("read after an unknown command", constants.StatusCode.error_timeout, inst.read)


def main():
    backend, resource = sys.argv[1], sys.argv[2]
    pyvisa_py = backend == "@py"
    rm = pyvisa.ResourceManager(backend)
    listed = rm.list_resources()
    check(f"{resource} among the listed resources {listed}", resource in listed, True)

    inst = rm.open_resource(resource)  # PyVISA's defaults: "\r\n" after every write
    check('query("*IDN?")', inst.query("*IDN?"), IDENTITY)
    inst.write("syst:board?")
    check("read after write", inst.read(), "2\n")
    inst.read_termination = "\n"
    check("query with a read termination", inst.query("*idn?"), IDENTITY.rstrip("\n"))

    clear, read_stb = clear_and_status(inst, pyvisa_py)
    inst.write("*IDN?")
    check("status byte with a reply waiting", read_stb() & MESSAGE_AVAILABLE, MESSAGE_AVAILABLE)
    clear()
    check("status byte after the clear", read_stb() & MESSAGE_AVAILABLE, 0)
    check("query after the clear", inst.query("SYST:BOARD?"), "2")

    if not pyvisa_py:
        check_library_extras(rm, inst, resource)

    inst.close()
    rm.close()


if __name__ == "__main__":
    main()
