import { describeArguments } from "../../app/testPage";

describeArguments([
  ["keys in camel case", (c) => c.clusterSpot("dx.example", 7300, 14074.5, "K1ABC", "FT8 -10"), "cluster_spot",
    { host: "dx.example", port: 7300, freqKhz: 14074.5, dxCall: "K1ABC", comment: "FT8 -10" }],
]);
