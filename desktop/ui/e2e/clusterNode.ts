// A scripted DX-cluster node for the tests that need spots.
import { createServer, type Server, type Socket } from "node:net";

const IAC = 255;
const OPENING = Buffer.from([IAC, 251, 37, IAC, 251, 38, IAC, 253, 24, IAC, 253, 32, IAC, 253, 35, IAC, 253, 39, IAC, 253, 36]);
const REFUSALS = Buffer.from([IAC, 254, 37, IAC, 254, 38, IAC, 252, 24, IAC, 252, 32, IAC, 252, 35, IAC, 252, 39, IAC, 252, 36]);
const SPOTS = ["DX de W1AW:     14074.0  JA1ABC       FT8 -10 dB           1320Z PM95\r\n", "DX de G4ABC-#:   7025.0  DL1XYZ       CW 22 dB             1321Z\r\n"];

// A cluster node on the loopback as real ones behave: a telnet opening that waits for our
// refusals, a login prompt, then spots; it keeps every line we send.
export class ScriptedNode {
  readonly lines: string[] = [];
  private server: Server;
  private received = Buffer.alloc(0);
  private refused = false;

  constructor() {
    this.server = createServer((socket) => this.serve(socket));
  }

  listen(): Promise<number> {
    return new Promise((done) => this.server.listen(0, "127.0.0.1", () => done((this.server.address() as { port: number }).port)));
  }

  close(): void {
    this.server.close();
  }

  private serve(socket: Socket) {
    socket.write(OPENING);
    socket.on("data", (chunk) => {
      this.received = Buffer.concat([this.received, chunk]);
      if (!this.refused) {
        if (this.received.length < REFUSALS.length) return;
        this.refused = this.received.subarray(0, REFUSALS.length).equals(REFUSALS);
        this.received = this.received.subarray(REFUSALS.length);
        socket.write("Welcome to the test node\r\nlogin: ");
      }
      for (let at = this.received.indexOf(10); at >= 0; at = this.received.indexOf(10)) {
        const line = this.received.subarray(0, at + 1).toString("latin1");
        this.received = this.received.subarray(at + 1);
        this.lines.push(line);
        // A greeting, then the spots, each split across two writes.
        if (this.lines.length === 1) {
          socket.write(`\r\nHello ${line.trim()}\r\n`);
          for (const spot of SPOTS) for (const half of [spot.slice(0, 20), spot.slice(20)]) socket.write(half);
        }
      }
    });
  }
}
