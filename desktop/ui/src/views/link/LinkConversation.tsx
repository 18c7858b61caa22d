// The link's conversation: the log of lines and pictures, the chat box and the picture to send.
// Air text is only ever rendered as text.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useStore } from "../../app/store";
import type { LinkSession } from "./linkSession";
import { connected, type LinkLine } from "./linkState";
import {
  CAPTION_MAX,
  PICTURE_SIZES,
  QUALITY_DEFAULT,
  QUALITY_MAX,
  QUALITY_MIN,
  TOO_BIG,
  estimateLevel,
  estimateText,
  sizeText,
  tooBig,
  type PictureSizeId,
} from "./picture";
import { preparePicture, type PreparedPicture } from "./pictureEncode";

const MESSAGE_MAX = 600;

function Line({ line }: { line: LinkLine }) {
  const showText = !line.picture || line.picture.caption !== "";
  return (
    <div className={`link-line ${line.dir}`}>
      {line.picture && <img src={line.picture.url} alt={line.picture.caption || "picture"} />}
      {showText && <span>{line.text}</span>}
      {line.progress && (
        <span className="link-progress">
          <progress max={line.progress.of} value={line.progress.have} />
          {line.progress.have} of {line.progress.of} blocks
        </span>
      )}
    </div>
  );
}

function Log({ session }: { session: LinkSession }) {
  const lines = useStore(session.state, (x) => x.lines);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [lines.length]);
  return (
    <div className="link-log" ref={box} data-testid="link-log">
      {lines.length === 0 ? (
        <p className="link-dim">
          Start WYR-Link (mode: WYR-OFDM), then call CQ or call a station you have heard. Text and small pictures go over HF with automatic repeat,
          so what arrives is what was sent.
        </p>
      ) : (
        lines.map((l, i) => <Line key={i} line={l} />)
      )}
    </div>
  );
}

function Chat({ session, isConnected }: { session: LinkSession; isConnected: boolean }) {
  const [text, setText] = useState("");
  const send = () => {
    if (text.trim() === "") return;
    session.say(text);
    setText("");
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") send();
  };
  return (
    <div className="link-row link-chat">
      <input
        type="text"
        aria-label="Message"
        placeholder={isConnected ? "Type a message" : "Connect to a station first"}
        value={text}
        maxLength={MESSAGE_MAX}
        disabled={!isConnected}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKey}
      />
      <button type="button" disabled={!isConnected || text.trim() === ""} onClick={send}>
        Send
      </button>
    </div>
  );
}

function PicturePane({ session, isConnected }: { session: LinkSession; isConnected: boolean }) {
  const txLevel = useStore(session.state, (x) => x.status?.tx_level);
  const [file, setFile] = useState<File | null>(null);
  const [sizeId, setSizeId] = useState<PictureSizeId>("tiny");
  const [quality, setQuality] = useState(QUALITY_DEFAULT);
  const [caption, setCaption] = useState("");
  const [prepared, setPrepared] = useState<PreparedPicture | null>(null);
  const [problem, setProblem] = useState("");
  const [fileKey, setFileKey] = useState(0);
  // The preview's address, revoked once it is replaced, unless a sent line shows it.
  const shown = useRef<{ url: string; sent: boolean } | null>(null);

  useEffect(() => {
    let superseded = false;
    const drop = () => {
      if (shown.current && !shown.current.sent) URL.revokeObjectURL(shown.current.url);
      shown.current = null;
      setPrepared(null);
    };
    setProblem("");
    if (!file) {
      drop();
      return;
    }
    const box = PICTURE_SIZES.find((s) => s.id === sizeId)!;
    preparePicture(file, box, quality).then(
      (p) => {
        if (superseded) return URL.revokeObjectURL(p.url);
        drop();
        shown.current = { url: p.url, sent: false };
        setPrepared(p);
      },
      (e: unknown) => {
        if (superseded) return;
        drop();
        setProblem(e instanceof Error ? e.message : String(e));
      },
    );
    return () => void (superseded = true);
  }, [file, sizeId, quality]);

  const big = prepared !== null && tooBig(prepared.bytes.length);
  const sendPicture = () => {
    if (!prepared || shown.current === null) return;
    shown.current.sent = true;
    session.sendPicture({ ...prepared, quality, caption });
    setFile(null);
    setCaption("");
    setFileKey((k) => k + 1);
  };
  const clear = () => {
    setFile(null);
    setFileKey((k) => k + 1);
  };
  const level = estimateLevel(txLevel);
  return (
    <div className="link-picture">
      <div className="link-row">
        <label className="link-file">
          Choose picture
          <input key={fileKey} type="file" accept="image/*" aria-label="Choose picture" onChange={(e) => setFile(e.target.files?.[0] ?? null)} />
        </label>
        <select aria-label="Picture size" value={sizeId} onChange={(e) => setSizeId(e.target.value as PictureSizeId)}>
          {PICTURE_SIZES.map((s) => (
            <option key={s.id} value={s.id}>
              {s.label}
            </option>
          ))}
        </select>
        <label className="link-quality">
          Quality
          <input type="range" min={QUALITY_MIN} max={QUALITY_MAX} value={quality} onChange={(e) => setQuality(Number(e.target.value))} />
          <span>{quality}</span>
        </label>
        <input
          type="text"
          aria-label="Caption"
          placeholder="Caption (optional)"
          maxLength={CAPTION_MAX}
          value={caption}
          onChange={(e) => setCaption(e.target.value.slice(0, CAPTION_MAX))}
        />
      </div>
      {problem !== "" && <p className="link-bad">{problem}</p>}
      {prepared && (
        <div className="link-preview" data-testid="link-preview">
          <img src={prepared.url} alt="preview" />
          <div>
            <span>{sizeText(prepared.width, prepared.height, prepared.bytes.length)}</span>
            <span data-testid="link-estimate">{estimateText(prepared.bytes.length, level)}</span>
            {big && <span className="link-bad">{TOO_BIG}</span>}
            <span className="link-row">
              <button type="button" disabled={!isConnected || big} onClick={sendPicture}>
                Send picture
              </button>
              <button type="button" onClick={clear}>
                Clear
              </button>
            </span>
          </div>
        </div>
      )}
    </div>
  );
}

export function LinkConversation({ session }: { session: LinkSession }) {
  const status = useStore(session.state, (x) => (x.running ? x.status : null));
  const isConnected = connected(status);
  return (
    <div className="link-right">
      <Log session={session} />
      <Chat session={session} isConnected={isConnected} />
      <PicturePane session={session} isConnected={isConnected} />
    </div>
  );
}
