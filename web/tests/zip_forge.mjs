// Zip archives forged for the tests of the bank's reader, in Node.js and in the browser:
// each field of an entry's records as the test wants it, true or not.

import zlib from "node:zlib";

const text = (value) => new TextEncoder().encode(value);
export const MIB = 1 << 20;

// The zip format's CRC-32, bit by bit (the reader's own is a table): Node.js 18 has no zlib.crc32.
export function bitwiseCrc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) {
    c ^= byte;
    for (let k = 0; k < 8; ++k) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return (c ^ 0xffffffff) >>> 0;
}

// A zip of entries { name, data, stored, size, crc, packed } where size and crc, when
// given, are what the directory claims instead of the truth, and packed the stored bytes.
export function forge(entries, { cut = 0, localShift = 0 } = {}) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const entry of entries) {
    const name = text(entry.name);
    const data = entry.data || new Uint8Array(0);
    const packed = entry.packed || (entry.stored ? data : zlib.deflateRawSync(data));
    const fields = { method: entry.stored ? 0 : 8, crc: entry.crc ?? bitwiseCrc32(data), packed: packed.length, size: entry.size ?? data.length };
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(fields.method, 8);
    local.writeUInt32LE(fields.crc, 14);
    local.writeUInt32LE(fields.packed, 18);
    local.writeUInt32LE(fields.size, 22);
    local.writeUInt16LE(name.length, 26);
    const record = Buffer.alloc(46);
    record.writeUInt32LE(0x02014b50, 0);
    record.writeUInt16LE(20, 4);
    record.writeUInt16LE(20, 6);
    record.writeUInt16LE(fields.method, 10);
    record.writeUInt32LE(fields.crc, 16);
    record.writeUInt32LE(fields.packed, 20);
    record.writeUInt32LE(fields.size, 24);
    record.writeUInt16LE(name.length, 28);
    record.writeUInt32LE(offset + localShift, 42);
    locals.push(local, name, packed);
    central.push(record, name);
    offset += 30 + name.length + packed.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  const whole = Buffer.concat([...locals, directory, end]);
  return new Uint8Array(whole.subarray(0, whole.length - cut));
}

// A 22-byte archive: an end record that claims entries and has nothing behind it.
export function endRecordOnly(count) {
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(count, 8);
  end.writeUInt16LE(count, 10);
  return new Uint8Array(end);
}

// A raw deflate stream of `bytes` zeros, made a megabyte at a time.
export function deflatedZeros(bytes) {
  const deflater = zlib.createDeflateRaw({ level: 1 });
  const parts = [];
  deflater.on("data", (part) => parts.push(part));
  const block = Buffer.alloc(MIB);
  return new Promise((resolve) => {
    deflater.on("end", () => resolve(new Uint8Array(Buffer.concat(parts))));
    const write = (left) => {
      while (left > 0) {
        if (!deflater.write(block)) {
          deflater.once("drain", () => write(left - MIB));
          return;
        }
        left -= MIB;
      }
      deflater.end();
    };
    write(bytes);
  });
}

