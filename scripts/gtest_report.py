#!/usr/bin/env python3
"""Reads a GoogleTest XML report: whether the program ran tests and every
one passed.

    gtest_report.py REPORT     (status 0: tests ran and all passed)

REPORT is a file name, or a GTEST_OUTPUT value ("xml:PATH"; a Windows path
on drive Z: stands for the Linux path it names).

Under Wine a program's Linux process can be killed after the program has
ended: the Wine server gives a process whose last thread has gone a moment
to leave, then sends SIGKILL. On a busy machine the libraries' own clean-up
at exit (the software OpenGL's threads, the sound library) can take longer
than that, and a run whose every test passed ends with status 137. The
scripts that run test programs take such an end by the program's report.
"""
import sys
import xml.etree.ElementTree as ET

KILLED = (137, -9)  # a shell's status and Python's for SIGKILL


def report_path(value):
    """The Linux path of a report named as GTEST_OUTPUT or as a path."""
    if value.startswith('xml:'):
        value = value[4:]
    if len(value) > 2 and value[:2].upper() == 'Z:':
        value = value[2:].replace('\\', '/')
    return value


def all_passed(value):
    """True when the report exists, is whole, and shows tests run with no
    failure and no error."""
    try:
        root = ET.parse(report_path(value)).getroot()
    except (OSError, ET.ParseError):
        return False
    if root.tag != 'testsuites':
        return False
    try:
        return (int(root.get('tests', '0')) > 0 and int(root.get('failures', '1')) == 0
                and int(root.get('errors', '1')) == 0)
    except ValueError:
        return False


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(0 if all_passed(sys.argv[1]) else 1)
