// hamlib's dummy rig behind a real rigctld on a free loopback port, for the tests that key a radio.
import { spawn, type ChildProcess } from "node:child_process";
import { connect } from "node:net";
import { freePort } from "./program";

/** One command to a rigctld on loopback; resolves with its answer once it has come. */
export function rigCommand(port: number, command: string): Promise<string> {
  return new Promise((done, fail) => {
    const socket = connect(port, "127.0.0.1", () => socket.write(`${command}\n`));
    socket.setEncoding("utf8");
    socket.once("data", (answer: string) => {
      socket.end();
      done(answer);
    });
    socket.once("error", fail);
  });
}

/** hamlib's dummy rig, keyed by CAT, on the dial given. */
export async function startRig(dialHz: number): Promise<{ rig: ChildProcess; port: number }> {
  const port = await freePort();
  const rig = spawn("rigctld", ["-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", String(port)], { stdio: "ignore" });
  for (let waited = 0; ; waited += 200) {
    const answer = await rigCommand(port, `F ${dialHz}`).catch(() => null);
    if (answer?.includes("RPRT 0")) return { rig, port };
    if (waited > 10_000) throw new Error("rigctld did not answer within 10 s");
    await new Promise((next) => setTimeout(next, 200));
  }
}
