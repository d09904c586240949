#!/usr/bin/env bash
# Runs a test inside its namespace with one adapter (a veth end) holding two addresses.
set -e
ip link add hbx0 type veth peer name hbx1
ip addr add 10.9.0.5/24 dev hbx0
ip addr add 10.9.1.5/16 dev hbx0
ip link set hbx0 up
ip link set hbx1 up
exec "$@"
