#!/usr/bin/env bash
# Runs the tests whose outcome depends on who runs them as an ordinary user,
# as CI does: started as root, on a clean clone that the user may not be able
# to read (it may live under /root), with no display and no standard input.
#
#   scripts/permission-tests.sh [LABEL]          (default label: permissions)
#
# As root it
#  - installs what is missing (the acl and attr tools come with the list),
#  - makes the users halvet-owner and halvet-member and the group halvet-proj
#    holding both (kept for the next run),
#  - copies the source where the member can read it and builds there, as the
#    member, the targets in HALVET_MEMBER_TARGETS (default permission_tests),
#  - prepares files of halvet-owner and of the member and a small file
#    system (see below),
#  - turns on fs.protected_symlinks for the run, as Debian has it, since a
#    CI machine may not (the value before comes back at the end),
#  - runs `ctest -L LABEL` as the member, under a private Xvfb when
#    HALVET_MEMBER_DISPLAY=1 (for GUI tests), with the prepared folders in
#    HALVET_SHARED_DIR, HALVET_STICKY_DIR and HALVET_SMALL_FS_DIR.
# It fails when any test of the label did not run as the member.
#
# Prepared, afresh on each run, below HALVET_PERMISSION_ROOT
# (default /var/tmp/halvet-permissions):
#   shared/    halvet-owner:halvet-proj 2770; files of halvet-owner, group
#              halvet-proj, mode 0660, each an empty project:
#              group.hlv; linked.hlv with the hard link linked-2.hlv;
#              acl.hlv with an ACL entry for nobody; note.hlv with the
#              attribute user.halvet.note; all.hlv with all of these (its
#              link all-2.hlv); window.hlv the same (window-2.hlv), for
#              the tests that save through the main window; mine.hlv and
#              window-mine.hlv of the member, group halvet-proj, mode 0660,
#              with the ACL entry and the attribute, which a rename may
#              replace keeping all that
#   sticky/    root 1777; other.hlv and window.hlv of halvet-owner, mode
#              0666; planted.hlv and window-planted.hlv, symbolic links of
#              halvet-owner to the member's victim/victim.hlv and
#              victim/window-victim.hlv, which the kernel must not follow
#              for the member
#   victim/    the member's, 0755, with the files the planted links name
#   small-fs/  a 512 KiB tmpfs of the member's, unmounted at the end
#   fat/       a 16 MiB FAT image through fusefat, which can neither rename
#              without replacing, nor link, nor set a mode (HALVET_FAT_DIR);
#              fat-scratch/ another, for the test that may leave its file
#              system damaged (HALVET_FAT_SCRATCH_DIR)
#   exfat/     a 4 MiB exFAT image on a loop device through exfat-fuse,
#              the member's (HALVET_EXFAT_DIR)
#   exfat-locked/  the same with folders that take no new file, holding
#              core-inplace.hlv, core-limit.hlv, window.hlv and
#              window-limit.hlv, each an empty project
#              (HALVET_EXFAT_LOCKED_DIR)
#   All three are unmounted at the end.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "permission-tests.sh: run it as root: it creates users and mounts a file system" >&2
  exit 2
fi

label="${1:-permissions}"
read -r -a targets <<<"${HALVET_MEMBER_TARGETS:-permission_tests}"
base="${HALVET_PERMISSION_ROOT:-/var/tmp/halvet-permissions}"
owner=halvet-owner
member=halvet-member
group=halvet-proj

halvet_install "${HALVET_PACKAGES[@]}"

# The users and their group; a second run finds them and only makes sure of
# the membership.
getent group "$group" >/dev/null || groupadd --system "$group"
for user in "$owner" "$member"; do
  if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  fi
  usermod --append --groups "$group" "$user"
done

# The member's folders: root's base, with the member's own folders inside.
if [ -e "$base" ] && [ "$(stat -c %u "$base")" != 0 ]; then
  echo "permission-tests.sh: $base exists and does not belong to root" >&2
  exit 1
fi
install -d -o root -g root -m 0755 "$base"
src="$base/src"
build="$base/build"
cases="$base/cases"
small="$cases/small-fs"
fat="$cases/fat"
fat_scratch="$cases/fat-scratch"
exfat="$cases/exfat"
exfat_locked="$cases/exfat-locked"
fusefat_pids=()
unmount_all() {
  local mount loop pid
  for mount in "$small" "$fat" "$fat_scratch" "$exfat" "$exfat_locked"; do
    # By the mount table: a FUSE mount whose driver has gone cannot even be
    # looked at. Lazily: a driver that hangs must not hang the run.
    if findmnt -rn --mountpoint "$mount" >/dev/null; then
      umount -l "$mount" || true
    fi
  done
  for pid in "${fusefat_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  sleep 1
  for pid in "${fusefat_pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
  done
  # The loop devices of this run, and of an earlier one that stopped half-way.
  while read -r loop; do
    [ -n "$loop" ] && losetup -d "$loop" || true
  done < <(losetup -j "$cases/exfat.img" -O NAME -n 2>/dev/null; losetup -j "$cases/exfat-locked.img" -O NAME -n 2>/dev/null)
}
unmount_all
rm -rf "$src" "$cases" "$base/tmp"
install -d -o "$member" -g "$member" -m 0755 "$src" "$build" "$base/home" "$base/tmp"

protected_symlinks_file=/proc/sys/fs/protected_symlinks
protected_symlinks=$(cat "$protected_symlinks_file")
cleanup() {
  unmount_all
  echo "$protected_symlinks" >"$protected_symlinks_file" || true
}
trap cleanup EXIT

# Runs a command as the member with a clean environment of the member's own.
as_member() {
  runuser -u "$member" -- env -i PATH="$PATH" HOME="$base/home" TMPDIR="$base/tmp" LANG=C.UTF-8 "$@"
}

# The source as it is in the working tree, tracked and new files alike; the
# files keep their times, so the member's build only redoes what changed.
if git -C "$HALVET_ROOT" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$HALVET_ROOT" ls-files -z --cached --others --exclude-standard |
    (cd "$HALVET_ROOT" && while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done) |
    tar -C "$HALVET_ROOT" --null -T - -cf - | as_member tar -C "$src" -xf -
else
  tar -C "$HALVET_ROOT" --exclude='./build*' -cf - . | as_member tar -C "$src" -xf -
fi

as_member cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVET_BUILD_BENCH=OFF </dev/null >/dev/null
as_member cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" </dev/null

# Files of halvet-owner, group halvet-proj, mode 0660, in a folder of the
# group: the member may write them but not give a replacement their owner.
project=$'<Halvet_RGB version="100">\r\n\t<Normal/>\r\n\t<Input/>\r\n</Halvet_RGB>\r\n\r\n'
owned_file() {  # path owner:group mode
  printf '%s' "$project" >"$1"
  chown "$2" "$1"
  chmod "$3" "$1"
}
install -d -o root -g root -m 0755 "$cases"
shared="$cases/shared"
install -d -o "$owner" -g "$group" -m 2770 "$shared"
for name in group linked acl note all window; do
  owned_file "$shared/$name.hlv" "$owner:$group" 0660
done
for name in linked all window; do
  ln "$shared/$name.hlv" "$shared/$name-2.hlv"
done
owned_file "$shared/mine.hlv" "$member:$group" 0660
owned_file "$shared/window-mine.hlv" "$member:$group" 0660
for name in acl all window mine window-mine; do
  setfacl -m u:nobody:r "$shared/$name.hlv"
done
for name in note all window mine window-mine; do
  setfattr -n user.halvet.note -v "kept on save" "$shared/$name.hlv"
done

sticky="$cases/sticky"
install -d -o root -g root -m 1777 "$sticky"
for name in other window; do
  owned_file "$sticky/$name.hlv" "$owner:$owner" 0666
done
# Links another user planted in the shared sticky folder, pointing at the
# member's own files: saving through one must not overwrite them.
victim="$cases/victim"
install -d -o "$member" -g "$member" -m 0755 "$victim"
for name in planted window-planted; do
  target="$victim/${name/planted/victim}.hlv"
  owned_file "$target" "$member:$member" 0644
  ln -s "$target" "$sticky/$name.hlv"
  chown -h "$owner:$owner" "$sticky/$name.hlv"
done
echo 1 >"$protected_symlinks_file"

install -d -o root -g root -m 0755 "$small"
small_env=()
if mount -t tmpfs -o "size=512k,mode=0755,uid=$(id -u "$member"),gid=$(id -g "$member")" halvet-small-fs "$small"; then
  small_env=(HALVET_SMALL_FS_DIR="$small")
else
  echo "permission-tests.sh: cannot mount a small file system; its tests will not run" >&2
fi

# The file systems of USB sticks, through FUSE: mounted by root for the
# member (allow_other), each from an image of its own made afresh.
member_uid=$(id -u "$member")
member_gid=$(id -g "$member")
fuse_env=()
install -d -o root -g root -m 0755 "$fat" "$fat_scratch" "$exfat" "$exfat_locked"
fat_mount() {  # image mount-point variable
  local waited
  truncate -s 16M "$1"
  mkfs.vfat -F 16 -n HALVET "$1" >/dev/null || return 1
  # In the foreground of a process of its own, whose end the clean-up sees to.
  fusefat -f -o rw+,allow_other "$1" "$2" >/dev/null 2>&1 &
  fusefat_pids+=($!)
  for waited in $(seq 50); do
    if mountpoint -q "$2"; then
      fuse_env+=("$3=$2")
      return 0
    fi
    sleep 0.1
  done
  return 1
}
for fat_case in "$fat:HALVET_FAT_DIR" "$fat_scratch:HALVET_FAT_SCRATCH_DIR"; do
  if ! fat_mount "${fat_case%%:*}.img" "${fat_case%%:*}" "${fat_case#*:}"; then
    echo "permission-tests.sh: cannot mount a FAT image through fusefat; its tests will not run" >&2
  fi
done
truncate -s 4M "$cases/exfat.img" "$cases/exfat-locked.img"
exfat_mount() {  # image mount-point options
  local loop
  mkfs.exfat -L HALVET "$1" >/dev/null || return 1
  loop=$(losetup --find --show "$1") || return 1
  mount.exfat-fuse -o "uid=$member_uid,gid=$member_gid,$3" "$loop" "$2" >/dev/null 2>&1
}
if exfat_mount "$cases/exfat.img" "$exfat" "umask=022"; then
  fuse_env+=(HALVET_EXFAT_DIR="$exfat")
else
  echo "permission-tests.sh: cannot mount an exFAT image through exfat-fuse; its tests will not run" >&2
fi
if exfat_mount "$cases/exfat-locked.img" "$exfat_locked" "fmask=0022,dmask=0222"; then
  # Root may still add files to the folder that the member may not.
  for name in core-inplace core-limit window window-limit; do
    printf '%s' "$project" >"$exfat_locked/$name.hlv"
  done
  fuse_env+=(HALVET_EXFAT_LOCKED_DIR="$exfat_locked")
else
  echo "permission-tests.sh: cannot mount an exFAT image with folders that take no new file; its tests will not run" >&2
fi

runner=()
if [ "${HALVET_MEMBER_DISPLAY:-0}" = 1 ]; then
  runner=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")
fi
log="$base/tmp/ctest.log"
status=0
as_member HALVET_SHARED_DIR="$shared" HALVET_STICKY_DIR="$sticky" "${small_env[@]}" "${fuse_env[@]}" \
  "${runner[@]}" ctest --test-dir "$build" -L "$label" --output-on-failure --no-tests=error </dev/null 2>&1 |
  tee "$log" || status=$?
if [ "$status" -eq 0 ] && grep -q '^The following tests did not run:' "$log"; then
  echo "permission-tests.sh: every test labelled $label must run as $member; some were skipped (above)" >&2
  status=1
fi
exit "$status"
