#!/bin/sh
# Builds the receivers' kind of C library, uClibc-ng for little-endian MIPS32 (release 1), hard
# float, o32, without locales, with its shared libraries, its loader and libdl, from Debian's
# uclibc-source; prints the folder it is installed in (lib/ holds the loader and the libraries,
# usr/include the headers, kernel-headers the kernel's).
#
# The build is made once for its recipe: the key is a hash of this script, which holds the whole
# configuration, of the source package's version and of the cross compiler's. It is kept in the
# user's cache when that can be written (so a fresh clone skips it) and in the build tree otherwise.
#   build-runtime.sh BUILD_TREE
set -eu
build_tree=$1
source_tar=/usr/src/uClibc-ng-1.0.35.tar.xz
cross=mipsel-linux-gnu-
flags="-march=mips32 -mfp32 -mno-odd-spreg"

version=$(dpkg-query -W -f='${Version}' uclibc-source)
key=$( { cat "$0"; echo "$version"; "${cross}gcc" --version; } | sha256sum | cut -c1-16)

mkdir -p "$build_tree"
build_tree=$(cd "$build_tree" && pwd)
user_cache=${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/vesperon
for root in "$user_cache" "$build_tree"; do
  if [ -f "$root/uclibc-$key/done" ]; then
    echo "$root/uclibc-$key"
    exit 0
  fi
done

# Built in a folder of its own, moved in place whole, so that two builds at once or one broken off
# never leave a half-made runtime behind the key; in the user's cache when it can be written there.
cache_root=$user_cache
if ! mkdir -p "$cache_root" 2>/dev/null ||
   ! work=$(mktemp -d "$cache_root/uclibc-build.XXXXXX" 2>/dev/null); then
  cache_root=$build_tree
  work=$(mktemp -d "$cache_root/uclibc-build.XXXXXX")
fi
out=$cache_root/uclibc-$key
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
log=$work/build.log
tar -xJf "$source_tar" -C "$work"
src=$work/uClibc-ng-1.0.35

# The kernel's headers alone, without the cross C library's headers that sit beside them; kept
# with the runtime, as programs built on it include them too.
headers=$work/runtime/kernel-headers
mkdir -p "$headers"
for d in asm asm-generic linux mtd scsi sound video misc drm rdma xen; do
  if [ -d "/usr/mipsel-linux-gnu/include/$d" ]; then ln -s "/usr/mipsel-linux-gnu/include/$d" "$headers/$d"; fi
done

# Everything not named is off. The receivers' library of the older generation has the loader,
# libdl, the standard allocator, stdio and the C locale only, and no network code that this
# firmware stand-in would need.
cat > "$work/fragment.config" <<EOF
TARGET_mips=y
TARGET_ARCH="mips"
CONFIG_MIPS_O32_ABI=y
CONFIG_MIPS_NAN_LEGACY=y
ARCH_WANTS_LITTLE_ENDIAN=y
ARCH_LITTLE_ENDIAN=y
ARCH_HAS_MMU=y
ARCH_USE_MMU=y
UCLIBC_HAS_FLOATS=y
UCLIBC_HAS_FPU=y
KERNEL_HEADERS="$headers"
HAVE_SHARED=y
DOPIC=y
LDSO_LD_LIBRARY_PATH=y
LDSO_RUNPATH=y
LDSO_BASE_FILENAME="ld-uClibc.so"
HAS_NO_THREADS=y
MALLOC_STANDARD=y
UCLIBC_HAS_CTYPE_TABLES=y
UCLIBC_HAS_CTYPE_SIGNED=y
UCLIBC_HAS_CTYPE_UNSAFE=y
UCLIBC_HAS_STDIO_BUFSIZ_4096=y
UCLIBC_HAS_STDIO_BUILTIN_BUFFER_NONE=y
UCLIBC_HAS_STDIO_GETC_MACRO=y
UCLIBC_HAS_STDIO_PUTC_MACRO=y
UCLIBC_HAS_STDIO_AUTO_RW_TRANSITION=y
UCLIBC_HAS_ERRNO_MESSAGES=y
UCLIBC_HAS_SIGNUM_MESSAGES=y
UCLIBC_HAS_GNU_GETOPT=y
UCLIBC_HAS_PTY=y
ASSUME_DEVPTS=y
UNIX98PTY_ONLY=y
UCLIBC_LINUX_SPECIFIC=y
UCLIBC_SUSV3_LEGACY=y
UCLIBC_HAS_LFS=y
CROSS_COMPILER_PREFIX="$cross"
UCLIBC_EXTRA_CFLAGS="$flags"
RUNTIME_PREFIX="/"
DEVEL_PREFIX="/usr/"
EOF

# The library's own build, whatever make this runs under and whatever it was told.
unset MAKEFLAGS MFLAGS MAKELEVEL
if ! {
  make -C "$src" KCONFIG_ALLCONFIG="$work/fragment.config" allnoconfig &&
  make -C "$src" -j"${JOBS:-4}" CROSS_COMPILER_PREFIX="$cross" &&
  make -C "$src" PREFIX="$work/runtime" install
} > "$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "uClibc-ng did not build; the whole log was $log" >&2
  trap - EXIT
  exit 1
fi
# The configuration as it was made, for a reader who compares it with a receiver's.
cp "$src/.config" "$work/runtime/uclibc.config"
touch "$work/runtime/done"
mv -T "$work/runtime" "$out" 2>/dev/null || [ -f "$out/done" ]
echo "$out"
