#!/bin/sh
# Runs a program built for node by this toolchain: its output would take
# node's own fetch for the file loader, which doesn't read local files.
# Usage: scripts/web-node.sh PROGRAM.js [arguments] (the web build's test runner).
exec node --no-experimental-fetch "$@"
