#!/usr/bin/env bash
# Runs a test inside its namespace with the limited broadcast address routed to loopback.
set -e
ip route add 255.255.255.255/32 dev lo
exec "$@"
