import { describeArguments } from "../../app/testPage";

describeArguments([
  ["propagation area", (c) => c.propagationArea({ my_lat: 51, my_lon: 0, my_call: "G4XYZ", freq_mhz: 14.1, month: 6, hour_utc: 12, ssn: 80 }),
    "run_propagation_area",
    { req: { my_lat: 51, my_lon: 0, my_call: "G4XYZ", freq_mhz: 14.1, month: 6, hour_utc: 12, ssn: 80 } }],
]);
