// Header container: a list of keys, each with a list of values, for headers
// and key/value files held in memory. Every text is copied in; the container
// owns everything it holds.
#ifndef TARN_HEADER_H
#define TARN_HEADER_H

// Stops the process after an allocation failed: writes "\nFehler
// aufgetreten!\n" to standard error and ends abnormally.
[[noreturn]] void dliberror();

class headert {
public:
  // One key with its values.
  class kennungt {
  public:
    // One value.
    class inhaltt {
    public:
      char *text;     // heap copy of the value
      inhaltt *next;  // next (earlier added) value, or null

      // Copies value (null counts as empty); next null.
      explicit inhaltt(const char *value);
      // Frees the text only; the list behind next belongs to the key.
      virtual ~inhaltt();
      inhaltt(const inhaltt &) = delete;
      inhaltt &operator=(const inhaltt &) = delete;
    };

    char *name;        // heap copy of the key
    inhaltt *values;   // most recently added value first
    kennungt *next;    // next (earlier created) key, or null

    // Copies key (null counts as empty); no values, next null.
    explicit kennungt(const char *key);
    // Frees the name and deletes every value; the keys behind next belong to
    // the header.
    virtual ~kennungt();
    kennungt(const kennungt &) = delete;
    kennungt &operator=(const kennungt &) = delete;

    // Puts value (owned from now on) at the front of the value list; a null
    // value is ignored.
    void add(inhaltt *value);
  };

  bool casesensitive;  // exact key comparison when set; ASCII case ignored otherwise
  kennungt *keys;      // most recently created key first

  // Empty, case-insensitive.
  headert();
  // Deletes every key with its values.
  virtual ~headert();
  headert(const headert &) = delete;
  headert &operator=(const headert &) = delete;

  // Finds key with findkennung or creates it at the front of the key list,
  // then puts a copy of value at the front of its values.
  void add(const char *key, const char *value);
  // The same with a value object the container takes over (null ignored).
  void add(const char *key, kennungt::inhaltt *value);
  // First key in list order equal to key (exact or ASCII case-insensitive
  // by casesensitive), or null.
  kennungt *findkennung(const char *key) const;
};

#endif
