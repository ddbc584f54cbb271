// SPDX-License-Identifier: GPL-3.0-or-later
// The page's files, behind the program's file layer (src/fileio/FileBrowser.cpp). A source is a
// file the user picked or dropped: a FileSystemFileHandle where the browser has the File System
// Access API, which the program reads anew at each opening and writes in place through one
// writable stream; elsewhere a plain File, read-only, whose patched bytes become a new File that
// the page offers as a download under the same name. Appended to Emscripten's loader, so it sees
// the module's heap and functions.
Module.zqvFiles = (() => {
  // Beyond this a file is refused with a message rather than left to exhaust the page's memory
  // (2 GiB at most), which the ROM's image and the copies of a run share. The program asks for it
  // (largest), so that choosing a larger file is refused with a message naming it.
  const kLargest = 512 * 1024 * 1024;
  const kTooLarge = "the file is too large for the browser's memory";
  const sources = [];

  function malloced(text) {
    const n = lengthBytesUTF8(text) + 1;
    const at = _malloc(n);
    stringToUTF8(text, at, n);
    return at;
  }
  function reason(error) {
    return error && error.message ? error.message : String(error);
  }
  async function current(source) {
    return source.handle ? await source.handle.getFile() : source.file;
  }
  // The file as last asked is the one read by ranges: a file changed since then cannot be read
  // through it any more, so ranges never mix two versions of a file.
  function seen(source, file) {
    source.size = file.size;
    source.time = file.lastModified;
    source.current = file;
  }
  // Holds the bytes of the blob that which() gives, for take; their count, or -1 (and why, in
  // source.error) when they could not be read.
  async function hold(source, which) {
    try {
      source.bytes = new Uint8Array(await (await which()).arrayBuffer());
      source.bytesRead += source.bytes.length;
      return source.bytes.length;
    } catch (error) {
      source.error = error && error.name === "NotReadableError"
                         ? "the file could not be read; it may have changed since it was chosen"
                         : reason(error);
      return -1;
    }
  }

  return {
    // A picked or dropped file; handle when the browser gave one. Returns its number.
    add(file, handle) {
      sources.push({
        file, handle: handle || null, name: file.name, size: file.size, time: file.lastModified,
        current: file, bytes: null, error: "", download: false, bytesRead: 0
      });
      return sources.length - 1;
    },
    source(id) {
      return sources[id];
    },
    async read(id) {
      const source = sources[id];
      return hold(source, async () => {
        const file = await current(source);
        seen(source, file);
        if (file.size > kLargest) throw new RangeError(kTooLarge);
        return file;
      });
    },
    // Reads the bytes [offset, offset + length) of the file as it was last asked (stat or read)
    // and holds them; their count (short at the end), or -1 when they could not be read.
    async readRange(id, offset, length) {
      const source = sources[id];
      return hold(source, async () => source.current.slice(offset, offset + length));
    },
    largest() {
      return kLargest;
    },
    take(id, at) {
      const source = sources[id];
      if (at) HEAPU8.set(source.bytes, at);
      source.bytes = null;
    },
    async stat(id) {
      const source = sources[id];
      try {
        seen(source, await current(source));
        return 0;
      } catch (error) {
        source.error = reason(error);
        return -1;
      }
    },
    // The whole file at once: the browser writes a writable stream to a file of its own and
    // puts it in the file's place only when the stream is closed, so the file is old or new,
    // never a mix; a stream that fails is aborted and the file stays as it was.
    async write(id, at, size) {
      const source = sources[id];
      // A view, not a copy: the program waits, suspended, until the write has ended, so nothing
      // moves or grows its memory meanwhile. A File built from it below copies it, as it must.
      const bytes = HEAPU8.subarray(at, at + size);
      try {
        if (source.handle) {
          const stream = await source.handle.createWritable({keepExistingData: false});
          try {
            await stream.write(bytes);
            await stream.close();
          } catch (error) {
            await stream.abort().catch(() => {});
            throw error;
          }
          seen(source, await source.handle.getFile());
        } else {
          source.file = new File([bytes], source.name, {lastModified: Date.now()});
          seen(source, source.file);
          source.download = true;
        }
        return 0;
      } catch (error) {
        source.error = reason(error);
        return -1;
      }
    },
    size(id) {
      return sources[id].size;
    },
    time(id) {
      return sources[id].time;
    },
    error(id) {
      return malloced(sources[id].error);
    },
    name(id) {
      return malloced(sources[id].name);
    },
    // Files patched since the last call that have no handle to be written through.
    takeDownloads() {
      const files = sources.filter((source) => source.download);
      files.forEach((source) => { source.download = false; });
      return files.map((source) => source.file);
    },
  };
})();
