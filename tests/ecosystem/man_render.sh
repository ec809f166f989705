#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders a manual page with every groff warning enabled; any warning fails.
page=$1
warnings=$(groff -man -ww -z "$page" 2>&1) || { echo "groff failed on $page"; echo "$warnings"; exit 1; }
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
