#!/usr/bin/env python3
"""Fake FTP server (standard library only).

Announces OX_PEER_FTPSERVER_PORT and OX_PEER_FTPSERVER_CTL_PORT (control,
see oxwire.py). Logins: user "ox" with password "secret"; any other
password is refused (530). Speaks USER, PASS, SYST, PWD, CWD, TYPE, PASV,
PORT, LIST (the Unix long form), SIZE, RETR, STOR, QUIT. Files live in
memory, put and read through the control port:
  put <name> <hex>   stores a file      get <name>   its bytes as hex
Scenario names: a RETR of "cut.bin" sends half of the stored file and
answers 426; a STOR of "refused.bin" is answered 553. Stalls, each for 60 s
or until the client goes away: the user "stall" gets no answer to its
password, a RETR of "stall.bin" (listed as any stored file) no answer at
all, and a STOR of "stall.bin" opens its data connection and never reads
from it.
Records: CMD line=<command as received, PASS hidden>.
"""
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oxwire  # noqa: E402
from peerlib import announce, listen_tcp  # noqa: E402

files = {}
lock = threading.Lock()
recorder = oxwire.Recorder()
STALL_S = 60


def listing():
    with lock:
        items = sorted(files.items())
    return ''.join(f'-rw-r--r--   1 ox       ox       {len(data):8d} Oct 21  2015 {name}\r\n'
                   for name, data in items).encode()


class Session:
    def __init__(self, conn):
        self.conn = conn
        self.rfile = conn.makefile('rb')
        self.passive = None
        self.active = None
        self.user = ''
        self.logged_in = False

    def reply(self, text):
        self.conn.sendall((text + '\r\n').encode())

    def stall(self):
        """Answers nothing until the client closes the control connection or
        STALL_S pass."""
        recorder.add('STALL')
        self.conn.settimeout(STALL_S)
        try:
            while self.conn.recv(65536):
                pass
        except OSError:
            pass

    def data_connection(self):
        if self.passive is not None:
            self.passive.settimeout(20)
            data, _ = self.passive.accept()
            self.passive.close()
            self.passive = None
            return data
        if self.active is not None:
            data = socket.create_connection(self.active, timeout=20)
            self.active = None
            return data
        return None

    def run(self):
        self.reply('220 fake ftp ready')
        while True:
            line = self.rfile.readline()
            if not line:
                return
            line = line.decode('latin-1').rstrip('\r\n')
            word, _, arg = line.partition(' ')
            word = word.upper()
            recorder.add('CMD', line=(word + ' ***') if word == 'PASS' else line.replace(' ', '_'))
            if word == 'USER':
                self.user = arg
                self.reply('331 password please')
            elif word == 'PASS' and self.user == 'stall':
                self.stall()
                return
            elif word == 'PASS':
                self.logged_in = self.user == 'ox' and arg == 'secret'
                self.reply('230 logged in' if self.logged_in else '530 login incorrect')
            elif not self.logged_in and word != 'QUIT':
                self.reply('530 not logged in')
            elif word == 'SYST':
                self.reply('215 UNIX Type: L8')
            elif word == 'PWD':
                self.reply('257 "/" is the current folder')
            elif word == 'CWD':
                self.reply('250 ok')
            elif word == 'TYPE':
                self.reply('200 type set')
            elif word == 'PASV':
                s = listen_tcp()
                self.passive = s
                p = s.getsockname()[1]
                self.reply(f'227 Entering Passive Mode (127,0,0,1,{p >> 8},{p & 255})')
            elif word == 'PORT':
                n = [int(x) for x in arg.split(',')]
                self.active = ('.'.join(map(str, n[:4])), n[4] * 256 + n[5])
                self.reply('200 port ok')
            elif word == 'SIZE':
                with lock:
                    data = files.get(arg.lstrip('/'))
                self.reply(f'213 {len(data)}' if data is not None else '550 no such file')
            elif word in ('LIST', 'NLST'):
                self.reply('150 listing')
                d = self.data_connection()
                name = arg.split(' ')[-1].lstrip('/') if arg and not arg.startswith('-') else ''
                text = listing()
                if name:
                    text = b''.join(l + b'\r\n' for l in text.split(b'\r\n') if l.endswith(b' ' + name.encode()))
                d.sendall(text)
                d.close()
                self.reply('226 done')
            elif word == 'RETR' and arg.lstrip('/') == 'stall.bin':
                self.stall()
                return
            elif word == 'STOR' and arg.lstrip('/') == 'stall.bin':
                self.reply('150 receiving')
                d = self.data_connection()
                self.stall()  # the data are never read
                d.close()
                return
            elif word == 'RETR':
                name = arg.lstrip('/')
                with lock:
                    data = files.get(name)
                if data is None:
                    self.reply('550 no such file')
                    continue
                self.reply('150 sending')
                d = self.data_connection()
                if name == 'cut.bin':
                    d.sendall(data[:len(data) // 2])
                    d.close()
                    self.reply('426 connection closed; transfer aborted')
                    continue
                d.sendall(data)
                d.close()
                self.reply('226 done')
            elif word == 'STOR':
                name = arg.lstrip('/')
                if name == 'refused.bin':
                    self.reply('553 file name not allowed')
                    continue
                self.reply('150 receiving')
                d = self.data_connection()
                chunks = []
                while True:
                    b = d.recv(65536)
                    if not b:
                        break
                    chunks.append(b)
                d.close()
                with lock:
                    files[name] = b''.join(chunks)
                self.reply('226 stored')
            elif word == 'QUIT':
                self.reply('221 bye')
                return
            else:
                self.reply('502 not implemented')


def serve(conn):
    with conn:
        try:
            Session(conn).run()
        except OSError:
            pass


def put(arg):
    name, _, hexbytes = arg.partition(' ')
    with lock:
        files[name] = bytes.fromhex(hexbytes)
    return []


def get(arg):
    with lock:
        data = files.get(arg)
    return [data.hex() if data is not None else 'MISSING']


def reset(_arg):
    with lock:
        files.clear()


def main():
    sock = listen_tcp()
    ctl = oxwire.ControlServer(recorder, {'put': put, 'get': get}, on_reset=reset)
    announce(OX_PEER_FTPSERVER_PORT=sock.getsockname()[1], OX_PEER_FTPSERVER_CTL_PORT=ctl.port)
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == '__main__':
    main()
