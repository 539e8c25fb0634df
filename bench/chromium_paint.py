#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Opens a page in headless Chromium through its DevTools protocol on a pipe (no network, no
# extra module): the time from the navigation to the first contentful paint and to the load
# event, as Chromium stamps them, then a print to PDF. One line of JSON.
#
#   chromium_paint.py URL PDF-FILE
import base64, json, os, subprocess, sys, tempfile, time

url, pdf = sys.argv[1], sys.argv[2]
to_chrome_r, to_chrome_w = os.pipe()
from_chrome_r, from_chrome_w = os.pipe()


def child_fds():
    # Through copies above 4, so that neither end is overwritten before it is moved.
    read, write = os.dup(to_chrome_r), os.dup(from_chrome_w)
    read, write = os.dup2(read, 100), os.dup2(write, 101)
    os.dup2(read, 3)
    os.dup2(write, 4)
    os.set_inheritable(3, True)
    os.set_inheritable(4, True)


profile = tempfile.mkdtemp(prefix='rastliny-chromium-')
flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', f'--user-data-dir={profile}',
         '--remote-debugging-pipe', '--window-size=1000,1400']
if os.geteuid() == 0:
    flags.append('--no-sandbox')
browser = subprocess.Popen(['chromium', *flags, 'about:blank'], preexec_fn=child_fds,
                           close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env={**os.environ, 'HOME': profile})
os.close(to_chrome_r)
os.close(from_chrome_w)
pending = b''
ids = iter(range(1, 1 << 30))
events = []


def receive():
    global pending
    while b'\0' not in pending:
        chunk = os.read(from_chrome_r, 1 << 20)
        if not chunk:
            raise SystemExit('chromium ended')
        pending += chunk
    message, pending = pending.split(b'\0', 1)
    return json.loads(message)


def call(method, params=None, session=None):
    number = next(ids)
    message = {'id': number, 'method': method, 'params': params or {}}
    if session:
        message['sessionId'] = session
    os.write(to_chrome_w, json.dumps(message).encode() + b'\0')
    while True:
        reply = receive()
        if reply.get('id') == number:
            if 'error' in reply:
                raise SystemExit(f'{method}: {reply["error"]}')
            return reply['result']
        events.append(reply)


target = call('Target.createTarget', {'url': 'about:blank'})['targetId']
session = call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
call('Page.enable', session=session)
call('Page.setLifecycleEventsEnabled', {'enabled': True}, session=session)
events.clear()
started = time.monotonic()
frame = call('Page.navigate', {'url': url}, session=session)['frameId']
stamps = {}
while 'load' not in stamps or 'firstContentfulPaint' not in stamps:
    for event in events:
        if event.get('method') == 'Page.lifecycleEvent' and event['params']['frameId'] == frame:
            stamps.setdefault(event['params']['name'], event['params']['timestamp'])
    events.clear()
    if 'load' in stamps and 'firstContentfulPaint' in stamps:
        break
    events.append(receive())
    if time.monotonic() - started > 120:
        raise SystemExit(f'no paint within 120 s: {sorted(stamps)}')
printed = time.monotonic()
result = call('Page.printToPDF', {'preferCSSPageSize': True, 'printBackground': True,
                                  'transferMode': 'ReturnAsBase64'}, session=session)
with open(pdf, 'wb') as out:
    out.write(base64.b64decode(result['data']))
print_seconds = time.monotonic() - printed
try:
    call('Browser.close')
except SystemExit:
    pass
browser.wait(timeout=30)
begin = stamps.get('init', stamps.get('commit'))
print(json.dumps({
    'first_paint_s': round(stamps['firstContentfulPaint'] - begin, 3),
    'load_s': round(stamps['load'] - begin, 3),
    'print_s': round(print_seconds, 3),
}))
