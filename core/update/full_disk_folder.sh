#!/bin/sh
# Test fixture: $OX_TEST_DATA/full-disk, a folder on a disk with no space
# left (a small tmpfs, filled), for the update's install when the disk
# fills during a copy.
#   full_disk_folder.sh setup     mounts (when not mounted) and fills it
#   full_disk_folder.sh cleanup   unmounts it
# Mounting needs the right to (root, as scripts/test runs); without it the
# folder stays an ordinary one and the test that needs it says so and skips.
dir=${OX_TEST_DATA:?}/full-disk
case $1 in
  setup)
    mkdir -p "$dir"
    if ! mountpoint -q "$dir"; then
      mount -t tmpfs -o size=64k,mode=0777 ox-full-disk "$dir" 2>/dev/null || exit 0
    fi
    rm -f "$dir"/*
    head -c 1048576 /dev/zero > "$dir/fill" 2>/dev/null || true
    ;;
  cleanup)
    ! mountpoint -q "$dir" || umount "$dir"
    ;;
esac
exit 0
