import { describe, expect, it } from "vitest";
import { freshState } from "../../app/testPage";
import { buildDebugLog, deviceInfoLine, operatingSystem, supportMailLink, ticketMailLink } from "./describe";

const RIG = { connected: true, online: true, freq_hz: 14074000, mode: "USB", tx: false, name: "", detail: "" };

function state(rig: typeof RIG | null = null) {
  const s = freshState();
  s.settings.radio.connection = "rigctld";
  s.settings.wyrapp.enabled = true;
  return { ...s, rig };
}

describe("the device line", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows 10/11"],
    ["Mozilla/5.0 (Windows NT 6.1)", "Windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)", "macOS"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "Linux"],
    ["x".repeat(70), "x".repeat(60)],
    ["", "unknown OS"],
  ])("%j is %j", (agent, name) => {
    expect(operatingSystem(agent)).toBe(name);
  });

  it.each<[string, typeof RIG | null, string]>([
    ["no rig", null, "rig: none connected"],
    ["a rig without a name shows the connection", RIG, "rig: rigctld"],
    ["a named rig", { ...RIG, name: "IC-7300" }, "rig: IC-7300"],
    ["a rig that is not connected", { ...RIG, connected: false, name: "IC-7300" }, "rig: none connected"],
  ])("%s", (_label, rig, part) => {
    const s = state(rig);
    expect(deviceInfoLine(s, "")).toBe(`WYR Decoder 1.3.10, unknown OS, ${part}, mode ${s.settings.mode}, ${s.settings.band.name}, phone link on`);
  });
});

describe("the debug log", () => {
  const sources = (listAudio: () => Promise<{ inputs: { name: string }[]; outputs: { name: string }[] }>) => {
    const s = state(RIG);
    s.seq = Array.from({ length: 205 }, (_, i) => ({ id: i, t: Date.UTC(2026, 11, 20, 6, 0, i), dir: "tx" as const, text: `line ${i}` }));
    return { state: s, userAgent: "X11; Linux", now: new Date(Date.UTC(2026, 11, 20, 6, 15)), listAudio: listAudio as never, health: () => "window 800x600" };
  };

  it("heads with the time and device, keeps the last 200 sequence lines and ends with the window health", async () => {
    const lines = (await buildDebugLog(sources(() => Promise.resolve({ inputs: [{ name: "Mic" }, { name: "USB" }], outputs: [] })))).split("\n");
    expect(lines[0]).toBe("=== WYR Decoder 1.3.10 debug log, 2026-12-20T06:15:00.000Z ===");
    expect(lines[1]).toMatch(/^WYR Decoder 1\.3\.10, Linux, rig: rigctld/);
    expect(lines.slice(2, 4)).toEqual(["Audio inputs: Mic; USB", "Audio outputs: none"]);
    expect(lines).toContain("Rig: rigctld; connected=true online=true freq=14074000 mode=USB ");
    const seq = lines.slice(lines.indexOf("=== Recent sequence events ===") + 1, lines.indexOf("=== Window health ===") - 1);
    expect([seq.length, seq[0], seq.at(-1)]).toEqual([200, "06:00:05 tx line 5", "06:03:24 tx line 204"]);
    expect(lines.slice(-2)).toEqual(["=== Window health ===", "window 800x600"]);
  });

  it("says so when the audio devices cannot be listed", async () => {
    const text = await buildDebugLog(sources(() => Promise.reject(new Error("no server"))));
    expect(text).toContain("\nAudio devices: could not be listed\nSelected input: ");
  });
});

describe("prepared e-mails", () => {
  const read = (link: string) => {
    const url = new URL(link);
    return { to: url.pathname, subject: url.searchParams.get("subject"), body: url.searchParams.get("body") };
  };

  it("the support mail carries the device line under a rule", () => {
    expect(read(supportMailLink("help@maker.example", "DEV & co"))).toEqual({ to: "help@maker.example", subject: "WYR Decoder 1.3.10 support", body: "\n\n---\nDEV & co" });
  });

  it("the ticket mail cuts its subject and text and names the type", () => {
    const mail = read(ticketMailLink("help@maker.example", "idea", "t".repeat(200), `  ${"b".repeat(1300)}  `, "DEV"));
    expect(mail.subject).toBe(`WYR Decoder 1.3.10 support: ${"t".repeat(150 - 28)}`);
    expect(mail.body).toBe(
      `${"b".repeat(1200)}\n\n(Type: idea. The log and screenshot are in the folder that just opened: please attach them.)\n\n---\nDEV`,
    );
  });
});
