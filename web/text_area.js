// The widget's hidden text area, where a phone's keyboard and input methods
// type: what one input event inserts at once (keys typed ahead, a phone
// keyboard's word) the widget sends on, and leaves in the text area as well,
// where it piles up: with a listing's keys there, every frame takes long to
// draw. So it is cleared, once the widget's own look at the text area, which
// waits for a timer, is done; never while a composition is open, whose word
// the widget reads from the text area when it ends.
//
// A phone keyboard's Enter comes as a line break inserted into the text area,
// which the widget ignores: it is sent on as the Enter key's CR.
//
// An addon of the widget (terminal.loadAddon, once the terminal is open): the
// page's one hand on the text area.
export function textAreaAddon() {
  const removals = [];
  return {
    activate(terminal) {
      const textarea = terminal.textarea;
      const listen = (type, listener) => {
        textarea.addEventListener(type, listener);
        removals.push(() => textarea.removeEventListener(type, listener));
      };
      let composing = false;
      listen('compositionstart', () => { composing = true; });
      listen('compositionend', () => { composing = false; });
      const clearLater = () => setTimeout(() => {
        if (!composing) textarea.value = '';
      });
      listen('input', (event) => {
        if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
          terminal.input('\r', true);
          clearLater();
          return;
        }
        if (event.isComposing || event.inputType !== 'insertText' || !(event.data?.length > 1)) return;
        clearLater();
      });
    },
    dispose() {
      for (const remove of removals.splice(0)) remove();
    },
  };
}

const encoder = new TextEncoder();

// What the widget hands on as typed, as the bytes the program reads: a word
// composed with Enter in it ends its line there, as Enter does. A single line
// feed is Ctrl+J, a key of its own.
export function typedBytes(data) {
  return encoder.encode(data.length > 1 ? data.replace(/\n/g, '\r') : data);
}
