// One run of a program, from the page's side: the module runs in a worker of
// its own (program_worker.js), so that the terminal draws in the page while
// the program computes in the worker.
//
// The run is an addon of the terminal widget (terminal.loadAddon(run)), its
// glue to the worker: activate starts the module with the keys typed before
// it (bytes, maybe none), hands the worker the keys the terminal gives, writes
// the screen's bytes to the terminal and tells the worker what it has drawn,
// so that the program waits when the terminal is far behind (the flow
// control). At the run's end the run disposes of itself, and keys typed after
// it go nowhere. Each chunk of the screen's bytes is handed to written
// before the terminal has it. done is settled with the exit status (or
// rejected when the module fails); output holds the pieces of "output.txt"
// once the run has ended, when the program made it.
import { typedBytes } from './text_area.js';

export function programRun(compiled, typedFirst, written) {
  let worker = null;
  let keys = null;
  const ends = {};
  const run = {
    output: null,
    done: new Promise((settle, fail) => Object.assign(ends, { settle, fail })),
    activate(terminal) {
      worker = new Worker(new URL('./program_worker.js', import.meta.url), { type: 'module' });
      keys = terminal.onData((data) => worker.postMessage({ kind: 'typed', bytes: typedBytes(data) }));
      let writtenLength = 0;
      // The messages of program_worker.js, each named by its kind.
      worker.onmessage = ({ data }) => {
        switch (data.kind) {
          case 'screen': {
            written(data.bytes);
            writtenLength += data.bytes.length;
            const upTo = writtenLength;
            terminal.write(data.bytes, () => worker.postMessage({ kind: 'drawn', upTo }));
            break;
          }
          case 'exit':
            run.output = data.output;
            run.dispose();
            ends.settle(data.status);
            break;
          case 'failed':
            run.dispose();
            ends.fail(new Error(data.message));
            break;
          default:
            run.dispose();
            ends.fail(new Error(`the worker sent a message of no kind the page knows: ${data.kind}`));
        }
      };
      worker.onerror = (event) => {
        run.dispose();
        ends.fail(new Error(event.message));
      };
      // Keys typed while the program loaded come with it, so that they are the worker's before the program starts.
      worker.postMessage({ kind: 'start', compiled, typed: typedFirst });
    },
    dispose() {
      keys?.dispose();
      worker?.terminate();
    },
  };
  return run;
}
