#!/usr/bin/env bash
# Creates the demo workspace: the controller's settings, its robot list and its link account.
set -euo pipefail
DEMO=$1
mkdir -p "$DEMO"
cd "$DEMO"
crlf() { sed 's/$/\r/'; }
if [ ! -f Settings.ini ]; then
    crlf > Settings.ini <<'INI'
Logging:TRUE
Alwaysontop:FALSE
speedToMute:5
padSensitivity:3
pointNDrive:FALSE
autoAnswer:TRUE
checkForUpdates:FALSE
centerCamera:FALSE
mastMute:FALSE
driveTimeOut:1000
videoPath:
INI
fi
if [ ! -f velmorabot.ini ]; then
    crlf > velmorabot.ini <<'INI'
#LastSelected:1
Demo Lab,demobot@localhost,demobot@localhost,demo,demo,30:30:30:30:30:30,0:0:0
INI
    chmod 600 velmorabot.ini
fi
if [ ! -f link.ini ]; then
    crlf > link.ini <<'INI'
[account]
jid=operator@localhost
password=operator
host=127.0.0.1
port=15222
tls=disabled
INI
    chmod 600 link.ini
fi
