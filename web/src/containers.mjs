// SPDX-License-Identifier: BSD-2-Clause
// Readers of the containers that carry VP6: FLV, AVI and IVF, whole files or
// in chunks as they download. They give the video frames and the sound's
// packets with their times and byte positions, the stream's facts, and the
// points where decoding can start (for seeking). No decoding happens here.

// ------------------------------------------------------------ bytes

const be16 = (b, i) => (b[i] << 8) | b[i + 1];
const be24 = (b, i) => (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
const be32 = (b, i) => ((b[i] << 24) >>> 0) + ((b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]);
const le16 = (b, i) => b[i] | (b[i + 1] << 8);
const le32 = (b, i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24)) >>> 0;
const fourcc = (b, i) => String.fromCharCode(b[i], b[i + 1], b[i + 2], b[i + 3]);

function asBytes(bytes, who) {
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError(`${who} takes a Uint8Array or an ArrayBuffer`);
}

/** The container of a file from its first bytes (12 are enough): 'flv', 'avi', 'ivf' or null. */
export function detectContainer(head) {
  const b = asBytes(head, 'detectContainer');
  if (b.length >= 3 && b[0] === 0x46 && b[1] === 0x4c && b[2] === 0x56) return 'flv';
  if (b.length >= 12 && fourcc(b, 0) === 'RIFF' && fourcc(b, 8) === 'AVI ') return 'avi';
  if (b.length >= 4 && fourcc(b, 0) === 'DKIF') return 'ivf';
  return null;
}

// ------------------------------------------------------------ VP6 frame headers

// The coded size of a keyframe (whole macroblocks) from its first bytes, or null.
function codedSize(frame) {
  if (frame.length < 2 || (frame[0] & 0x80) !== 0) return null;
  const profile = (frame[1] >> 1) & 3;
  const hasOffset = (frame[0] & 1) !== 0 || profile === 0;
  const at = 2 + (hasOffset ? 2 : 0);
  if (frame.length < at + 2) return null;
  return { width: 16 * frame[at + 1], height: 16 * frame[at] };
}

// AVI and IVF carry no crop byte: it follows from the declared size and the
// coded size of the last keyframe (the crop byte holds the width's part in
// its high four bits).
function derivedExtra(frame, declared, previous) {
  const size = codedSize(frame);
  if (!size || declared.width === 0 || declared.height === 0) return previous;
  const cropX = size.width - declared.width;
  const cropY = size.height - declared.height;
  return cropX >= 0 && cropX < 16 && cropY >= 0 && cropY < 16 ? (cropX << 4) | cropY : undefined;
}

const isKeyframe = (data) => data !== undefined && data.length > 0 && (data[0] & 0x80) === 0;

// ------------------------------------------------------------ sound

/** Sound formats by their FLV number; AVI's format tags map onto them. */
export const AudioFormat = Object.freeze({
  PCM_PLATFORM: 0, ADPCM: 1, MP3: 2, PCM_LE: 3, NELLYMOSER_16K: 4, NELLYMOSER_8K: 5, NELLYMOSER: 6,
  ALAW: 7, MULAW: 8, AAC: 10, SPEEX: 11, MP3_8K: 14, DEVICE: 15,
});

const AUDIO_NAMES = {
  0: 'PCM', 1: 'ADPCM', 2: 'MP3', 3: 'PCM', 4: 'Nellymoser', 5: 'Nellymoser', 6: 'Nellymoser', 7: 'G.711 A-law',
  8: 'G.711 mu-law', 10: 'AAC', 11: 'Speex', 14: 'MP3', 15: 'a device-specific format',
};
const AUDIO_CODECS = { 0: 'pcm', 1: 'adpcm', 2: 'mp3', 3: 'pcm', 4: 'nellymoser', 5: 'nellymoser', 6: 'nellymoser',
  7: 'alaw', 8: 'mulaw', 10: 'aac', 11: 'speex', 14: 'mp3', 15: 'device' };
const FLV_RATES = [5512, 11025, 22050, 44100];

// MPEG audio frame headers: bit rates (kbit/s) by version and layer, sample rates by version.
const MP3_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };
const MP3_BITRATES_V1 = {
  3: [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
  2: [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
  1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
};
const MP3_BITRATES_V2 = {
  3: [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
  2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
  1: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};

/**
 * The MPEG audio frame header at b[i]: {size, sampleRate, channels, samples}
 * (samples per frame), or null when there is none.
 */
export function mpegAudioFrame(b, i) {
  if (i + 4 > b.length || b[i] !== 0xff || (b[i + 1] & 0xe0) !== 0xe0) return null;
  const version = (b[i + 1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const layer = (b[i + 1] >> 1) & 3; // 3: layer I, 2: II, 1: III
  const bitrateIndex = b[i + 2] >> 4;
  const rateIndex = (b[i + 2] >> 2) & 3;
  if (version === 1 || layer === 0 || bitrateIndex === 0 || bitrateIndex === 15 || rateIndex === 3) return null;
  const sampleRate = MP3_RATES[version][rateIndex];
  const bitrate = 1000 * (version === 3 ? MP3_BITRATES_V1 : MP3_BITRATES_V2)[layer][bitrateIndex];
  const padding = (b[i + 2] >> 1) & 1;
  const channels = (b[i + 3] >> 6) === 3 ? 1 : 2;
  let samples;
  let size;
  if (layer === 3) {
    samples = 384;
    size = (Math.floor((12 * bitrate) / sampleRate) + padding) * 4;
  } else {
    samples = layer === 1 && version !== 3 ? 576 : 1152;
    size = Math.floor((samples / 8) * bitrate / sampleRate) + padding;
  }
  return { size, sampleRate, channels, samples };
}

const AAC_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];

/** The AudioSpecificConfig of AAC: {objectType, sampleRate, channels, rateIndex}, or null. */
export function aacConfig(b) {
  if (b.length < 2) return null;
  const objectType = b[0] >> 3;
  const rateIndex = ((b[0] & 7) << 1) | (b[1] >> 7);
  const channels = (b[1] >> 3) & 15;
  if (objectType === 31 || rateIndex >= AAC_RATES.length) return null;
  return { objectType, rateIndex, sampleRate: AAC_RATES[rateIndex], channels };
}

// The facts of the sound of an FLV audio tag; payload is the tag's data after
// its first byte.
function flvAudioTrack(header, payload) {
  const format = header >> 4;
  const track = {
    format,
    codec: AUDIO_CODECS[format] ?? 'unknown',
    name: AUDIO_NAMES[format] ?? `sound format ${format}`,
    sampleRate: FLV_RATES[(header >> 2) & 3],
    bits: header & 2 ? 16 : 8,
    channels: header & 1 ? 2 : 1,
  };
  // G.711 and the 8 kHz forms of MP3 and Nellymoser cannot say 8 kHz in the tag.
  if (format === 7 || format === 8 || format === 5 || format === 14) track.sampleRate = 8000;
  if (format === 4 || format === 11) track.sampleRate = 16000;
  if (format === 11 || format === 4 || format === 5 || format === 6) track.channels = 1;
  return track;
}

// Improves a track's rate and channels from the first packet that says them.
function refineTrack(track, packet) {
  if (track.codec === 'mp3' && !track.refined) {
    for (let i = 0; i + 4 <= packet.data.length; ++i) {
      const frame = mpegAudioFrame(packet.data, i);
      if (frame) {
        track.sampleRate = frame.sampleRate;
        track.channels = frame.channels;
        track.refined = true;
        break;
      }
    }
  } else if (track.codec === 'aac' && packet.config && !track.config) {
    const config = aacConfig(packet.data);
    if (config) {
      track.config = packet.data.slice();
      track.sampleRate = config.sampleRate;
      track.channels = config.channels || track.channels;
      track.objectType = config.objectType;
    }
  }
}

// ------------------------------------------------------------ AMF0 (onMetaData)

const AMF_DEPTH = 16;

// Reads AMF0 values; damage ends the value where it starts, keeping what came before.
class AmfReader {
  constructor(bytes) {
    this.b = bytes;
    this.i = 0;
  }

  string(long) {
    const b = this.b;
    const size = long ? (this.i + 4 <= b.length ? be32(b, this.i) : -1) : (this.i + 2 <= b.length ? be16(b, this.i) : -1);
    this.i += long ? 4 : 2;
    if (size < 0 || this.i + size > b.length) throw new RangeError('AMF: cut short');
    let text = '';
    for (let k = 0; k < size; ++k) text += String.fromCharCode(b[this.i + k]);
    this.i += size;
    return text;
  }

  value(depth = 0) {
    const b = this.b;
    if (this.i >= b.length || depth > AMF_DEPTH) throw new RangeError('AMF: cut short');
    const type = b[this.i++];
    switch (type) {
      case 0: {
        if (this.i + 8 > b.length) throw new RangeError('AMF: cut short');
        const value = new DataView(b.buffer, b.byteOffset + this.i, 8).getFloat64(0, false);
        this.i += 8;
        return value;
      }
      case 1:
        if (this.i >= b.length) throw new RangeError('AMF: cut short');
        return b[this.i++] !== 0;
      case 2: return this.string(false);
      case 12: return this.string(true);
      case 3: return this.properties(depth);
      case 8:
        this.i += 4; // the count, which writers do not always keep right
        return this.properties(depth);
      case 10: {
        if (this.i + 4 > b.length) throw new RangeError('AMF: cut short');
        const count = be32(b, this.i);
        this.i += 4;
        const values = [];
        for (let k = 0; k < count; ++k) values.push(this.value(depth + 1));
        return values;
      }
      case 11:
        this.i += 10;
        return null;
      case 5: case 6: return null;
      default: throw new RangeError(`AMF: type ${type}`);
    }
  }

  properties(depth) {
    const out = {};
    try {
      while (this.i + 3 <= this.b.length) {
        if (be24(this.b, this.i) === 9) {
          this.i += 3;
          return out;
        }
        const key = this.string(false);
        out[key] = this.value(depth + 1);
      }
    } catch {
      // what was read stays
    }
    return out;
  }
}

/** The name and fields of an FLV script tag ({name, value}), or null. */
export function readScriptData(data) {
  const reader = new AmfReader(data);
  try {
    const name = reader.value();
    const value = reader.value();
    return { name: typeof name === 'string' ? name : '', value };
  } catch {
    return null;
  }
}

// The "framerate" number of a script tag found by its key, for metadata that
// does not parse as a whole; 0 when there is none.
const FRAME_RATE_KEY = [0, 9, ...Array.from('framerate', (c) => c.charCodeAt(0))];
function scannedFrameRate(data) {
  const key = FRAME_RATE_KEY;
  for (let i = 0; i + key.length + 9 <= data.length; ++i) {
    let match = data[i + key.length] === 0;
    for (let k = 0; match && k < key.length; ++k) match = data[i + k] === key[k];
    if (match) return new DataView(data.buffer, data.byteOffset + i + key.length + 1, 8).getFloat64(0, false);
  }
  return 0;
}

// ------------------------------------------------------------ the reader base

/**
 * What the readers share: bytes are pushed in chunks; each push returns the
 * packets completed by it; end() returns what a cut-short last record holds.
 * Packets: {type: 'video', index, timestamp (ms), keyframe, data, extra,
 * alpha, position} and {type: 'audio', timestamp, data, position, config}.
 * A file found unreadable stays so: later calls throw the same error.
 */
class ContainerReader {
  constructor(container) {
    this.container = container;
    /** displayed size of the first keyframe (0 until known) */
    this.width = 0;
    this.height = 0;
    /** frames per second: the file's, else from the timestamps, else 30 */
    this.frameRate = 30;
    this.hasAlpha = false;
    /** video frames read so far */
    this.frameCount = 0;
    /** seconds, as the file states it (0 when it does not) */
    this.duration = 0;
    /** the sound: {format, codec, name, sampleRate, channels, bits}, or null */
    this.audio = null;
    /** where decoding can start: {timestamp, position, index} of keyframes seen or indexed, by time */
    this.seekPoints = [];
    /** bytes of the file read so far (the position after the last byte pushed) */
    this.bytesRead = 0;
    /** the file's size when the container says it, else 0 */
    this.fileSize = 0;
    this._buffer = new Uint8Array(0);
    this._length = 0;
    this._start = 0; // where the unread bytes start in _buffer
    this._offset = 0; // file position of _buffer[0]
    this._skip = 0; // bytes to pass over before the next record
    this._ended = false;
    this._borrowed = false;
    this._error = null;
    this._videoSeen = false;
    this._rateKnown = false;
    this._firstTimestamp = 0;
  }

  _append(chunk) {
    const needed = this._length + chunk.length;
    if (needed > this._buffer.length) {
      const grown = new Uint8Array(Math.max(needed, 2 * this._buffer.length, 65536));
      grown.set(this._buffer.subarray(0, this._length));
      this._buffer = grown;
    }
    this._buffer.set(chunk, this._length);
    this._length = needed;
  }

  /** Takes the next bytes of the file; returns the packets they complete. */
  pushPackets(chunk) {
    if (this._ended) throw new Error(`${this._label()}: push after end`);
    if (!(chunk instanceof Uint8Array)) throw new TypeError(`${this._label()}: chunks are Uint8Arrays`);
    if (this._error) throw this._error;
    this._append(chunk);
    this.bytesRead += chunk.length;
    return this._run(false);
  }

  /** Ends the file; returns the packets of a last record cut short. */
  endPackets() {
    if (this._ended) return [];
    const packets = this._run(true);
    this._ended = true;
    if (!this._videoSeen) {
      this._error = new Error(`${this._label()}: ${this._noVideoReason()}`);
      throw this._error;
    }
    return packets;
  }

  _noVideoReason() {
    return 'no VP6 video stream';
  }

  _label() {
    return this.container.toUpperCase();
  }

  _run(atEnd) {
    if (this._error) throw this._error;
    const out = [];
    try {
      this._parse(out, atEnd);
    } catch (error) {
      this._error = error.message.startsWith(`${this._label()}: `) ? error : new Error(`${this._label()}: ${error.message}`);
      throw this._error;
    } finally {
      if (!this._borrowed && this._start > 0) {
        this._buffer.copyWithin(0, this._start, this._length);
        this._length -= this._start;
        this._start = 0;
      }
    }
    return out;
  }

  // The parse loop: passes over _skip bytes, then hands the bytes from the
  // next record on to _record, which returns how many it used (possibly more
  // than there are: the rest is skipped as it arrives), or -1 for more bytes.
  _parse(out, atEnd) {
    for (;;) {
      const available = this._length - this._start;
      if (this._skip > 0) {
        const skip = Math.min(this._skip, available);
        this._start += skip;
        this._offset += skip;
        this._skip -= skip;
        if (this._skip > 0) return;
        continue;
      }
      if (available === 0 && !atEnd) return;
      const used = this._record(this._buffer.subarray(this._start, this._length), this._offset, out, atEnd);
      if (used < 0 || (used === 0 && available === 0)) return;
      const taken = Math.min(used, available);
      this._start += taken;
      this._offset += taken;
      this._skip = used - taken;
      if (atEnd && this._skip > 0) return;
    }
  }

  /**
   * Starts reading again at a record's position in the file (a seek point,
   * or a packet's position): the bytes pushed next are those from there.
   */
  resumeAt(point) {
    if (this._error) throw this._error;
    if (this._borrowed) throw new Error(`${this._label()}: a whole-file reader does not resume`);
    this._length = 0;
    this._start = 0;
    this._offset = point.position;
    this.bytesRead = point.position;
    this._skip = 0;
    this._ended = false;
    this._resume(point);
  }

  _resume() {}

  // A keyframe seen at this position: a seek point (unless the file's index gave it already).
  _noteKeyframe(packet) {
    const points = this.seekPoints;
    const last = points[points.length - 1];
    if (last === undefined || packet.timestamp > last.timestamp) {
      points.push(this._seekPoint(packet));
    } else if (!points.some((p) => p.timestamp === packet.timestamp)) {
      let at = points.findIndex((p) => p.timestamp > packet.timestamp);
      points.splice(at, 0, this._seekPoint(packet));
    }
  }

  _seekPoint(packet) {
    return { timestamp: packet.timestamp, position: packet.position, index: packet.index };
  }

  /** The last seek point at or before the time (ms), or the first one; null when there is none. */
  seekPointBefore(timestamp) {
    const points = this.seekPoints;
    if (points.length === 0) return null;
    let low = 0;
    let high = points.length - 1;
    if (points[0].timestamp >= timestamp) return points[0];
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (points[middle].timestamp <= timestamp) low = middle;
      else high = middle - 1;
    }
    return points[low];
  }

  _videoPacket(data, extra, alpha, timestamp, position, index) {
    const packet = { type: 'video', index, timestamp, keyframe: isKeyframe(data), data, extra, alpha, position };
    this._videoSeen = true;
    if (packet.keyframe && this.width === 0) {
      const size = codedSize(data);
      if (size) {
        const crop = extra === undefined ? 0 : extra;
        this.width = size.width - (crop >> 4);
        this.height = size.height - (crop & 15);
      }
    }
    if (this.frameCount === 0) this._firstTimestamp = timestamp;
    this.frameCount += 1;
    if (!this._rateKnown && this.frameCount >= 2 && timestamp > this._firstTimestamp) {
      this.frameRate = (1000 * (this.frameCount - 1)) / (timestamp - this._firstTimestamp);
    }
    if (packet.keyframe && (!this.hasAlpha || isKeyframe(alpha))) this._noteKeyframe(packet);
    return packet;
  }

  /** The facts so far, as readFlv gives them. */
  facts() {
    return {
      container: this.container, width: this.width, height: this.height, frameRate: this.frameRate,
      hasAlpha: this.hasAlpha, duration: this.duration, audio: this.audio, seekPoints: this.seekPoints,
    };
  }
}

// Splits the record of a stream with alpha: a 24-bit size of the colour
// frame, the colour frame, the alpha frame.
function splitAlpha(record) {
  const payload = record.length >= 3 ? record.length - 3 : 0;
  const colourSize = record.length >= 3 ? be24(record, 0) : 0;
  const rest = record.subarray(record.length >= 3 ? 3 : record.length);
  const size = Math.min(colourSize, payload);
  return { data: rest.subarray(0, size), alpha: rest.subarray(size) };
}

// ------------------------------------------------------------ FLV

const FLV_TAG_HEADER = 11;
const FLV_AUDIO = 8;
const FLV_VIDEO = 9;
const FLV_SCRIPT = 18;
const CODEC_VP6 = 4;
const CODEC_VP6_ALPHA = 5;

/**
 * FLV in chunks. push(chunk) returns the video frames completed by the chunk
 * (pushPackets the sound's packets too), end() those of a tag cut short.
 */
export class FlvReader extends ContainerReader {
  constructor() {
    super('flv');
    this._headerRead = false;
    this._codec = -1;
    this._otherCodec = -1;
    this._metadataRate = false;
    /** the onMetaData fields, when the file has them */
    this.metadata = null;
  }

  /** The video frames completed by this chunk (they own their bytes). */
  push(chunk) {
    return this.pushPackets(chunk).filter((p) => p.type === 'video');
  }

  /** The frame of a last tag cut short, if any. */
  end() {
    return this.endPackets().filter((p) => p.type === 'video');
  }

  _noVideoReason() {
    return this._otherCodec >= 0 ? `no VP6 video stream (the video codec id is ${this._otherCodec})` : 'no VP6 video stream';
  }

  _resume(point) {
    this._headerRead = true;
    if (point.index >= 0) this.frameCount = point.index;
  }

  _record(b, position, out, atEnd) {
    if (!this._headerRead) {
      const head = b.subarray(0, Math.min(b.length, 9));
      const isFlv = head[0] === 0x46 && (head.length < 2 || head[1] === 0x4c) && (head.length < 3 || head[2] === 0x56);
      if (!isFlv || (head.length < 9 && atEnd)) throw new Error('FLV: not an FLV file');
      if (head.length < 9) return -1;
      this._headerRead = true;
      // Tags start after the header and the first previous-tag size.
      return be32(b, 5) + 4;
    }
    if (b.length < FLV_TAG_HEADER) return -1;
    const size = be24(b, 1);
    const whole = FLV_TAG_HEADER + size;
    if (whole > b.length && !atEnd) return -1;
    const type = b[0] & 0x1f;
    const timestamp = be24(b, 4) + b[7] * 0x1000000;
    const data = b.subarray(FLV_TAG_HEADER, Math.min(whole, b.length));
    if (type === FLV_VIDEO) {
      const packet = this._video(data, timestamp, position);
      if (packet) out.push(packet);
    } else if (type === FLV_AUDIO) {
      const packet = this._audio(data, timestamp, position);
      if (packet) out.push(packet);
    } else if (type === FLV_SCRIPT) {
      this._script(data);
    }
    return whole + 4;
  }

  _bytes(data) {
    return this._borrowed ? data : data.slice();
  }

  _script(data) {
    const script = readScriptData(data);
    if (script && script.name !== 'onMetaData') return;
    const fields = script && script.value && typeof script.value === 'object' ? script.value : {};
    const rate = typeof fields.framerate === 'number' ? fields.framerate : scannedFrameRate(data);
    if (!this._metadataRate && rate > 0 && rate <= 1000000) {
      this.frameRate = rate;
      this._rateKnown = true;
      this._metadataRate = true;
    }
    this.metadata = { ...this.metadata, ...fields };
    if (typeof fields.duration === 'number' && fields.duration > 0 && Number.isFinite(fields.duration)) this.duration = fields.duration;
    if (typeof fields.filesize === 'number' && fields.filesize > 0) this.fileSize = fields.filesize;
    const index = fields.keyframes;
    if (index && Array.isArray(index.filepositions) && Array.isArray(index.times)) {
      const count = Math.min(index.filepositions.length, index.times.length);
      const points = [];
      for (let k = 0; k < count; ++k) {
        const position = index.filepositions[k];
        const time = index.times[k];
        if (!Number.isFinite(position) || !Number.isFinite(time) || position < 9 || time < 0) continue;
        if (points.length > 0 && time * 1000 <= points[points.length - 1].timestamp) continue;
        points.push({ timestamp: Math.round(time * 1000), position, index: -1, indexed: true });
      }
      if (points.length > this.seekPoints.filter((p) => p.indexed).length) this.seekPoints = points;
    }
  }

  _video(data, timestamp, position) {
    data = this._bytes(data);
    if (data.length === 0) {
      // Nothing but a tag header: still a frame, of no bytes.
      const seen = this._videoSeen;
      const packet = this._videoPacket(data, undefined, undefined, timestamp, position, this.frameCount);
      this._videoSeen = seen;
      return packet;
    }
    const codec = data[0] & 0x0f;
    if (codec !== CODEC_VP6 && codec !== CODEC_VP6_ALPHA) {
      this._otherCodec = codec;
      throw new Error(`FLV: no VP6 video stream (the video codec id is ${codec})`);
    }
    if (this._codec >= 0 && codec !== this._codec) throw new Error('FLV: the video codec changes within the file');
    this._codec = codec;
    this.hasAlpha = codec === CODEC_VP6_ALPHA;
    // The codec byte, then the adjustment byte (the stream extra data).
    const extra = data.length >= 2 ? data[1] : undefined;
    let record = data.subarray(data.length >= 2 ? 2 : 1);
    let alpha;
    if (this.hasAlpha) ({ data: record, alpha } = splitAlpha(record));
    return this._videoPacket(record, extra, alpha, timestamp, position, this.frameCount);
  }

  _audio(data, timestamp, position) {
    if (data.length === 0) return null;
    const header = data[0];
    if (this.audio === null) this.audio = flvAudioTrack(header, data.subarray(1));
    // A file whose sound changes format keeps the first.
    if (header >> 4 !== this.audio.format) return null;
    let payload = data.subarray(1);
    let config = false;
    if (this.audio.format === AudioFormat.AAC) {
      if (payload.length === 0) return null;
      config = payload[0] === 0;
      payload = payload.subarray(1);
    }
    const packet = { type: 'audio', timestamp, data: this._bytes(payload), position, config };
    refineTrack(this.audio, packet);
    return packet;
  }

}

// ------------------------------------------------------------ AVI

const AVI_CHUNK_HEADER = 8;
const AVI_DEEPEST_LIST = 8;
const AVI_LARGEST_HEADER = 16 << 20;
const AVI_LARGEST_RECORD = 1 << 30;
const VP6_FOURCCS = new Set(['VP60', 'VP61', 'VP62', 'VP6F', 'VP6A']);
const AVI_KEYFRAME = 0x10;
// WAVEFORMATEX format tags and the FLV numbers of the same sound.
const WAVE_FORMATS = { 1: AudioFormat.PCM_LE, 6: AudioFormat.ALAW, 7: AudioFormat.MULAW, 0x55: AudioFormat.MP3,
  0x50: AudioFormat.MP3, 0xff: AudioFormat.AAC, 0x1610: AudioFormat.AAC, 2: AudioFormat.ADPCM, 0x11: AudioFormat.ADPCM };

const isVp6Fourcc = (code) => code !== null && VP6_FOURCCS.has(code.toUpperCase());

/**
 * AVI in chunks: the first VP6 video stream and the first sound stream of
 * the header list, their chunks from the 'movi' list, and the 'idx1' index
 * (seek points for the whole file once it is read; readIndex takes it when
 * fetched separately).
 */
export class AviReader extends ContainerReader {
  constructor() {
    super('avi');
    this._lists = []; // {end (file position), movie}
    this._video = -1;
    this._audioStream = -1;
    this._otherCodec = '';
    this._scale = 1;
    this._rate = 30;
    this._audioBytes = 0;
    this._audioChunks = 0;
    this._audioTiming = null; // {scale, rate, sampleSize, bytesPerSecond, blockAlign}
    this._declared = { width: 0, height: 0 };
    this._lastKeyframe = null;
    this._extra = undefined;
    /** where the 'movi' list's chunks start (the position of its type) and end */
    this.movieStart = -1;
    this.movieEnd = -1;
    /** where the idx1 chunk is when the sizes say (-1 otherwise) */
    this.indexPosition = -1;
    this.indexRead = false;
  }

  _label() {
    return 'AVI';
  }

  _noVideoReason() {
    return this._otherCodec ? `no VP6 video stream (the video codec is '${this._otherCodec}')` : 'no VP6 video stream';
  }

  _resume(point) {
    this._lists = this._movieLists.map((l) => ({ ...l }));
    this.frameCount = point.index;
    this._audioBytes = point.audioBytes ?? 0;
    this._audioChunks = point.audioChunks ?? 0;
  }

  _seekPoint(packet) {
    return { timestamp: packet.timestamp, position: packet.position, index: packet.index,
      audioBytes: this._audioBytes, audioChunks: this._audioChunks };
  }

  _frameTime(index) {
    return (1000 * index * this._scale) / this._rate;
  }

  _record(b, position, out, atEnd) {
    if (this._lists.length === 0) {
      if (this._stopped) return b.length;
      if (b.length < 12) {
        if (!atEnd) return -1;
        if (this._formRead) return b.length;
      }
      const form = this._formRead ? 'AVIX' : 'AVI ';
      if (fourcc(b, 0) !== 'RIFF' || fourcc(b, 8) !== form) {
        if (!this._formRead) throw new Error('AVI: not an AVI file');
        return b.length; // past the forms: nothing more to read
      }
      this._formRead = true;
      const size = le32(b, 4);
      this._lists.push({ end: position + AVI_CHUNK_HEADER + size + (size & 1), movie: false });
      return 12;
    }
    const list = this._lists[this._lists.length - 1];
    if (position >= list.end || list.end - position < AVI_CHUNK_HEADER) {
      this._lists.pop();
      return Math.max(0, list.end - position);
    }
    if (b.length < AVI_CHUNK_HEADER) return -1;
    const id = fourcc(b, 0);
    const size = le32(b, 4);
    const inside = Math.min(size, list.end - position - AVI_CHUNK_HEADER);
    const padding = (size & 1) && inside === size && position + AVI_CHUNK_HEADER + size < list.end ? 1 : 0;
    const whole = AVI_CHUNK_HEADER + inside + padding;
    if ((id === 'LIST' || id === 'RIFF') && inside >= 4) {
      if (b.length < 12) return -1;
      const type = fourcc(b, 8);
      const top = this._lists.length === 1;
      if (top && type === 'hdrl' && this._video < 0) {
        if (inside > AVI_LARGEST_HEADER) throw new Error('AVI: the header list is larger than 16 MB');
        if (b.length < whole && !atEnd) return -1;
        this._headerList(b.subarray(12, Math.min(b.length, AVI_CHUNK_HEADER + inside)));
        if (this._video < 0) throw new Error(`AVI: ${this._noVideoReason()}`);
        return whole;
      }
      const movie = top && type === 'movi' && this._video >= 0;
      const record = list.movie && type === 'rec ';
      if (movie || record) {
        if (this._lists.length >= AVI_DEEPEST_LIST) throw new Error(`AVI: lists are nested more than ${AVI_DEEPEST_LIST} deep`);
        const end = position + AVI_CHUNK_HEADER + inside + padding;
        this._lists.push({ end, movie: movie || record });
        if (movie && this.movieStart < 0) {
          this.movieStart = position + 8;
          this.movieEnd = end;
          if (size !== 0xffffffff && inside === size) this.indexPosition = end;
          this._movieLists = this._lists.map((l) => ({ ...l }));
        }
        return 12;
      }
      return whole;
    }
    if (id === 'idx1' && this._lists.length === 1) {
      if (inside > AVI_LARGEST_RECORD) return whole;
      if (b.length < AVI_CHUNK_HEADER + inside && !atEnd) return -1;
      this.readIndex(b.subarray(0, Math.min(b.length, AVI_CHUNK_HEADER + inside)));
      return whole;
    }
    const stream = (b[0] - 48) * 10 + (b[1] - 48);
    const isStream = list.movie && b[0] >= 48 && b[0] <= 57 && b[1] >= 48 && b[1] <= 57;
    const video = isStream && stream === this._video && b[2] === 0x64 && (b[3] === 0x63 || b[3] === 0x62);
    const audio = isStream && stream === this._audioStream && b[2] === 0x77 && b[3] === 0x62;
    if (!video && !audio) return whole;
    if (inside > AVI_LARGEST_RECORD) {
      // A damaged chunk header: the frames before it are kept.
      this._lists.length = 0;
      this._stopped = true;
      return 0;
    }
    if (b.length < AVI_CHUNK_HEADER + inside && !atEnd) return -1;
    const data = b.subarray(AVI_CHUNK_HEADER, Math.min(b.length, AVI_CHUNK_HEADER + inside));
    if (video) {
      const index = this.frameCount;
      // An empty chunk repeats the previous picture: nothing to decode.
      if (data.length > 0) out.push(this._videoChunk(this._borrowed ? data : data.slice(), position, index));
      else this.frameCount += 1;
    } else {
      const packet = { type: 'audio', timestamp: this._audioTime(), data: this._borrowed ? data : data.slice(), position, config: false };
      this._audioBytes += data.length;
      this._audioChunks += 1;
      if (data.length > 0) {
        refineTrack(this.audio, packet);
        out.push(packet);
      }
    }
    return whole;
  }

  _audioTime() {
    const t = this._audioTiming;
    if (!t) return 0;
    if (t.sampleSize === 0 && t.scale > 0 && t.rate > 0) return (1000 * this._audioChunks * t.scale) / t.rate;
    if (t.bytesPerSecond > 0) return (1000 * this._audioBytes) / t.bytesPerSecond;
    return 0;
  }

  _videoChunk(record, position, index) {
    let alpha;
    if (this.hasAlpha) ({ data: record, alpha } = splitAlpha(record));
    this._extra = derivedExtra(record, this._declared, this._extra);
    return this._videoPacket(record, this._extra, alpha, this._frameTime(index), position, index);
  }

  // The stream lists of the header list.
  _headerList(data) {
    let number = 0;
    for (let at = 0; at + AVI_CHUNK_HEADER <= data.length;) {
      const id = fourcc(data, at);
      const size = le32(data, at + 4);
      const body = data.subarray(at + 8, Math.min(data.length, at + 8 + size));
      if (id === 'LIST' && body.length >= 4 && fourcc(body, 0) === 'strl') this._streamList(body.subarray(4), number++);
      at += 8 + size + (size & 1);
    }
  }

  _streamList(data, number) {
    let header = null;
    let format = null;
    for (let at = 0; at + AVI_CHUNK_HEADER <= data.length;) {
      const id = fourcc(data, at);
      const size = le32(data, at + 4);
      const body = data.subarray(at + 8, Math.min(data.length, at + 8 + size));
      if (id === 'strh' && body.length >= 36) header = body;
      else if (id === 'strf') format = body;
      at += 8 + size + (size & 1);
    }
    if (!header) return;
    const kind = fourcc(header, 0);
    const scale = le32(header, 20);
    const rate = le32(header, 24);
    if (kind === 'vids' && this._video < 0) {
      const compression = format && format.length >= 20 ? fourcc(format, 16) : null;
      const handler = fourcc(header, 4);
      const code = isVp6Fourcc(compression) ? compression : isVp6Fourcc(handler) ? handler : null;
      if (code === null) {
        if (!this._otherCodec) this._otherCodec = (compression ?? handler).replace(/[^\x20-\x7e]/g, '?');
        return;
      }
      this._video = number;
      this.hasAlpha = code.toUpperCase() === 'VP6A';
      if (format && format.length >= 12) {
        const height = le32(format, 8) | 0;
        this._declared = { width: le32(format, 4), height: Math.abs(height) };
      }
      if (scale > 0 && rate > 0) {
        this._scale = scale;
        this._rate = rate;
        this.frameRate = rate / scale;
        this._rateKnown = true;
        const length = le32(header, 32);
        if (length > 0) this.duration = (length * scale) / rate;
      }
    } else if (kind === 'auds' && this._audioStream < 0 && format && format.length >= 16) {
      const tag = le16(format, 0);
      const flvFormat = WAVE_FORMATS[tag];
      this._audioStream = number;
      this.audio = {
        format: flvFormat ?? -1,
        codec: flvFormat === undefined ? 'unknown' : AUDIO_CODECS[flvFormat],
        name: flvFormat === undefined ? `sound format 0x${tag.toString(16)}` : AUDIO_NAMES[flvFormat],
        channels: le16(format, 2),
        sampleRate: le32(format, 4),
        bits: le16(format, 14),
      };
      this._audioTiming = { scale, rate, sampleSize: le32(header, 44), bytesPerSecond: le32(format, 8), blockAlign: le16(format, 12) };
      if (flvFormat === AudioFormat.AAC && format.length > 18) {
        const extraSize = le16(format, 16);
        const config = format.subarray(18, 18 + extraSize);
        if (config.length >= 2) refineTrack(this.audio, { data: config, config: true });
      }
    }
  }

  /**
   * Takes the idx1 chunk (from its header on, at its file position): every
   * video keyframe becomes a seek point, with the sound read so far.
   */
  readIndex(chunk) {
    if (this._video < 0 || chunk.length < 8 || fourcc(chunk, 0) !== 'idx1') return false;
    const end = Math.min(chunk.length, 8 + le32(chunk, 4));
    // Offsets count from the 'movi' type, or (some writers) from the file's start.
    let base = this.movieStart;
    if (end >= 24 && this.movieStart >= 0 && le32(chunk, 16) >= this.movieStart) base = 0;
    if (this.movieStart < 0) return false;
    const points = [];
    let index = 0;
    let audioBytes = 0;
    let audioChunks = 0;
    for (let at = 8; at + 16 <= end; at += 16) {
      const stream = (chunk[at] - 48) * 10 + (chunk[at + 1] - 48);
      const flags = le32(chunk, at + 4);
      const offset = le32(chunk, at + 8) + base;
      const size = le32(chunk, at + 12);
      if (stream === this._video && chunk[at + 2] === 0x64) {
        if (flags & AVI_KEYFRAME) {
          points.push({ timestamp: this._frameTime(index), position: offset, index, audioBytes, audioChunks, indexed: true });
        }
        index += 1;
      } else if (stream === this._audioStream && chunk[at + 2] === 0x77) {
        audioBytes += size;
        audioChunks += 1;
      }
    }
    if (points.length > 0) {
      this.seekPoints = points;
      this.indexRead = true;
      if (this.duration === 0 && index > 0) this.duration = (index * this._scale) / this._rate;
    }
    return points.length > 0;
  }
}

// ------------------------------------------------------------ IVF

const IVF_HEADER = 32;
const IVF_FRAME_HEADER = 12;

/** IVF in chunks: a 32-byte header, then frames with 12-byte headers. */
export class IvfReader extends ContainerReader {
  constructor() {
    super('ivf');
    this._headerRead = false;
    this._declared = { width: 0, height: 0 };
    this._timeBase = 1000 / 30;
    this._extra = undefined;
  }

  _label() {
    return 'IVF';
  }

  _resume(point) {
    this.frameCount = point.index;
  }

  _record(b, position, out, atEnd) {
    if (!this._headerRead) {
      if (b.length < IVF_HEADER) {
        if (!atEnd && (b.length < 4 || fourcc(b, 0) === 'DKIF')) return -1;
        throw new Error(b.length >= 4 && fourcc(b, 0) === 'DKIF' ? 'IVF: the header is cut short' : 'IVF: not an IVF file');
      }
      if (fourcc(b, 0) !== 'DKIF') throw new Error('IVF: not an IVF file');
      const code = fourcc(b, 8);
      if (!isVp6Fourcc(code)) throw new Error(`IVF: no VP6 video stream (the IVF codec is '${code.replace(/[^\x20-\x7e]/g, '?')}')`);
      this.hasAlpha = code.toUpperCase() === 'VP6A';
      this._declared = { width: le16(b, 12), height: le16(b, 14) };
      const rate = le32(b, 16);
      const scale = le32(b, 20);
      if (rate > 0 && scale > 0) {
        this.frameRate = rate / scale;
        this._rateKnown = true;
        this._timeBase = (1000 * scale) / rate;
        const frames = le32(b, 24);
        if (frames > 0) this.duration = (frames * scale) / rate;
      }
      this._headerRead = true;
      this._videoSeen = true;
      return Math.max(IVF_HEADER, le16(b, 6));
    }
    if (b.length < IVF_FRAME_HEADER) return -1;
    const size = le32(b, 0);
    if (size > AVI_LARGEST_RECORD) return Number.MAX_SAFE_INTEGER; // damage: reading stops there
    if (b.length < IVF_FRAME_HEADER + size && !atEnd) return -1;
    const pts = le32(b, 4) + le32(b, 8) * 0x100000000;
    let record = b.subarray(IVF_FRAME_HEADER, Math.min(b.length, IVF_FRAME_HEADER + size));
    if (!this._borrowed) record = record.slice();
    let alpha;
    if (this.hasAlpha) ({ data: record, alpha } = splitAlpha(record));
    this._extra = derivedExtra(record, this._declared, this._extra);
    out.push(this._videoPacket(record, this._extra, alpha, pts * this._timeBase, position, this.frameCount));
    return IVF_FRAME_HEADER + size;
  }
}

// ------------------------------------------------------------ any container

const READERS = { flv: FlvReader, avi: AviReader, ivf: IvfReader };

/**
 * A reader of a file in chunks whose container is found from its first
 * bytes. push(chunk) returns packets as pushPackets does; facts are on
 * .reader once the container is known (.container is null until then).
 */
export class StreamReader {
  constructor() {
    this.reader = null;
    this._head = new Uint8Array(0);
  }

  get container() {
    return this.reader?.container ?? null;
  }

  push(chunk) {
    if (this.reader) return this.reader.pushPackets(chunk);
    if (!(chunk instanceof Uint8Array)) throw new TypeError('chunks are Uint8Arrays');
    const head = new Uint8Array(this._head.length + chunk.length);
    head.set(this._head);
    head.set(chunk, this._head.length);
    this._head = head;
    if (head.length < 12 && (head.length < 4 || fourcc(head, 0) === 'RIFF')) return [];
    this._open(head);
    return this.reader.pushPackets(head);
  }

  end() {
    if (!this.reader) {
      if (this._head.length === 0) throw new Error('the file is empty');
      this._open(this._head);
      this.reader.pushPackets(this._head);
    }
    return this.reader.endPackets();
  }

  _open(head) {
    const kind = detectContainer(head.subarray(0, 12));
    if (kind === null) throw new Error('not a VP6 file (not FLV, AVI or IVF)');
    this.reader = new READERS[kind]();
  }
}

/** A reader that finds the container itself (FLV, AVI or IVF). */
export function openStream() {
  return new StreamReader();
}

// A whole file through a reader, its frames views into bytes.
function readWhole(Reader, bytes, who) {
  bytes = asBytes(bytes, who);
  const reader = new Reader();
  reader._borrowed = true;
  reader._buffer = bytes;
  reader._length = bytes.length;
  reader.bytesRead = bytes.length;
  const packets = reader._run(true);
  reader._ended = true;
  if (!reader._videoSeen) throw new Error(`${reader._label()}: ${reader._noVideoReason()}`);
  return {
    ...reader.facts(),
    frames: packets.filter((p) => p.type === 'video'),
    audioPackets: packets.filter((p) => p.type === 'audio'),
  };
}

/**
 * Reads a whole FLV file: {width, height, frameRate, hasAlpha, frames, audio,
 * audioPackets, duration, seekPoints}; the frames are views into bytes.
 */
export function readFlv(bytes) {
  return readWhole(FlvReader, bytes, 'FLV: readFlv');
}

/** Reads a whole AVI file, as readFlv. */
export function readAvi(bytes) {
  return readWhole(AviReader, bytes, 'AVI: readAvi');
}

/** Reads a whole IVF file, as readFlv. */
export function readIvf(bytes) {
  return readWhole(IvfReader, bytes, 'IVF: readIvf');
}

/** Reads a whole file of any of the three containers. */
export function readVideo(bytes) {
  bytes = asBytes(bytes, 'readVideo');
  const kind = detectContainer(bytes.subarray(0, 12));
  if (kind === null) throw new Error('not a VP6 file (not FLV, AVI or IVF)');
  return readWhole(READERS[kind], bytes, 'readVideo');
}

export { isKeyframe };
